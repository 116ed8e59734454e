/*
 * Opens a file read-only and serves it through one owned descriptor, whose position read() and
 * seek() share.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::optional<InputFile> InputFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return InputFile(UniqueFd(fd));
}

std::int64_t InputFile::read(void* buffer, std::size_t length) {
    for (;;) {
        const ssize_t got = ::read(fd_.get(), buffer, length);
        // Repeats only a read that a signal interrupted before any byte came; a short count is
        // returned as it is.
        if (got >= 0 || errno != EINTR) return got;
    }
}

std::int64_t InputFile::seek(std::int64_t offset, int whence) { return lseek(fd_.get(), offset, whence); }

std::int64_t InputFile::size() const {
    struct stat facts {};
    if (fstat(fd_.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) return -1;
    return facts.st_size;
}

}  // namespace platform
