#pragma once
// The media file as the container sniffers read it, and whole-or-nothing reads from it. A
// platform::InputFile, so that on Windows a name is taken as UTF-8 or in the ANSI code page,
// as the worker takes it. Used by one thread.

#include <cstddef>
#include <optional>

#include "platform/input_file.h"

namespace reel {

// Empty when the file cannot be opened.
inline std::optional<platform::InputFile> openBinaryFile(const char* path) { return platform::InputFile::open(path); }

// Reads up to `length` bytes; the count, which is short only at the end of the file or on a
// failure.
inline std::size_t readUpTo(platform::InputFile& file, void* buffer, std::size_t length) {
    std::size_t total = 0;
    while (total < length) {
        const std::int64_t got = file.read(static_cast<char*>(buffer) + total, length - total);
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

// True when all `length` bytes were read; a short read is the end of the file.
inline bool readExactly(platform::InputFile& file, void* buffer, std::size_t length) {
    return readUpTo(file, buffer, length) == length;
}

}  // namespace reel
