#pragma once
// A file opened by name for reading: the worker opens its input this way before it gives up
// the right to open anything, and reads it through the descriptor from then on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/unique_handle.h"

namespace platform {

class InputFile {
public:
    // Fails when the file cannot be opened for reading.
    static std::optional<InputFile> open(const std::string& path);

    // Reads up to `length` bytes at the current position: the count, 0 at the end of the
    // file, -1 on failure.
    std::int64_t read(void* buffer, std::size_t length);
    // Moves to `offset` bytes from the start (SEEK_SET), the current position (SEEK_CUR) or
    // the end (SEEK_END); answers the new position, -1 on failure.
    std::int64_t seek(std::int64_t offset, int whence);
    // The file's size in bytes, -1 when it has none (a pipe, a device).
    std::int64_t size() const;

private:
    explicit InputFile(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace platform
