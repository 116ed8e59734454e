#pragma once
// A read-only stdio file owned from its opening, and whole-or-nothing reads from it, for the
// container sniffers. Used by one thread.

#include <cstddef>
#include <cstdio>
#include <memory>

namespace reel {

struct StdioFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// Closed when the owner goes; null when the file could not be opened.
using BinaryFile = std::unique_ptr<std::FILE, StdioFileCloser>;

inline BinaryFile openBinaryFile(const char* path) { return BinaryFile(std::fopen(path, "rb")); }

// True when all `length` bytes were read; a short read is the end of the file.
inline bool readExactly(std::FILE* file, void* buffer, std::size_t length) {
    return std::fread(buffer, 1, length, file) == length;
}

}  // namespace reel
