#include "host/reelhost/output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace reel {
namespace tool {

std::unique_ptr<OutputFile> OutputFile::create(const std::string& path, Failure& failure) {
    Stream file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        failure = {kExitOutputFailure, "cannot create " + path + ": " + std::strerror(errno)};
        return nullptr;
    }
    struct stat info;
    bool regular = ::fstat(::fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode);
    return std::unique_ptr<OutputFile>(new OutputFile(path, std::move(file), regular));
}

void OutputFile::removeRegular() const {
    if (regular_) std::remove(path_.c_str());
}

OutputFile::~OutputFile() {
    if (!file_) return;
    file_.reset();
    removeRegular();
}

Failure OutputFile::failed(const char* action) const {
    return {kExitOutputFailure, std::string("cannot ") + action + " " + path_ + ": " + std::strerror(errno)};
}

bool OutputFile::write(const void* data, std::size_t size, Failure& failure) {
    if (size == 0 || std::fwrite(data, 1, size, file_.get()) == size) return true;
    failure = failed("write");
    return false;
}

bool OutputFile::seek(long offset, Failure& failure) {
    if (std::fseek(file_.get(), offset, SEEK_SET) == 0) return true;
    failure = failed("write");
    return false;
}

bool OutputFile::close(Failure& failure) {
    bool flushed = std::fflush(file_.get()) == 0;
    if (!flushed) failure = failed("write");
    // Here the result of fclose matters, so the stream is taken from its owner; it is gone
    // either way, and a failed file is removed here rather than by the destructor.
    bool closed = std::fclose(file_.release()) == 0;
    if (flushed && !closed) failure = failed("close");
    if (flushed && closed) return true;
    removeRegular();
    return false;
}

}  // namespace tool
}  // namespace reel
