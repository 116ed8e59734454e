#include "host/reelhost/output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace reel {
namespace tool {

std::unique_ptr<OutputFile> OutputFile::create(const std::string& path, Failure& failure) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        failure = {kExitOutputFailure, "cannot create " + path + ": " + std::strerror(errno)};
        return nullptr;
    }
    struct stat info;
    bool regular = ::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode);
    return std::unique_ptr<OutputFile>(new OutputFile(path, file, regular));
}

void OutputFile::removeRegular() const {
    if (regular_) std::remove(path_.c_str());
}

OutputFile::~OutputFile() {
    if (closed_) return;
    std::fclose(file_);
    removeRegular();
}

Failure OutputFile::failed(const char* action) const {
    return {kExitOutputFailure, std::string("cannot ") + action + " " + path_ + ": " + std::strerror(errno)};
}

bool OutputFile::write(const void* data, std::size_t size, Failure& failure) {
    if (size == 0 || std::fwrite(data, 1, size, file_) == size) return true;
    failure = failed("write");
    return false;
}

bool OutputFile::seek(long offset, Failure& failure) {
    if (std::fseek(file_, offset, SEEK_SET) == 0) return true;
    failure = failed("write");
    return false;
}

bool OutputFile::close(Failure& failure) {
    bool flushed = std::fflush(file_) == 0;
    if (!flushed) failure = failed("write");
    bool closed = std::fclose(file_) == 0;
    if (flushed && !closed) failure = failed("close");
    // The stream is gone either way; a failed file is removed here rather than by the destructor.
    closed_ = true;
    if (flushed && closed) return true;
    removeRegular();
    return false;
}

}  // namespace tool
}  // namespace reel
