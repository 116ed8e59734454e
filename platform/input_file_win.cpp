#include "platform/input_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace platform {

std::optional<InputFile> InputFile::open(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    // Others may go on reading, writing, renaming or deleting the file, as on Linux.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    return InputFile(UniqueFd(file));
}

std::int64_t InputFile::read(void* buffer, std::size_t length) {
    DWORD got = 0;
    const auto part = static_cast<DWORD>(std::min<std::size_t>(length, std::size_t{1} << 30));
    if (ReadFile(fd_.get(), buffer, part, &got, nullptr)) return got;
    const DWORD error = GetLastError();
    return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ? 0 : -1;
}

std::int64_t InputFile::seek(std::int64_t offset, int whence) {
    DWORD method = 0;
    switch (whence) {
        case SEEK_SET:
            method = FILE_BEGIN;
            break;
        case SEEK_CUR:
            method = FILE_CURRENT;
            break;
        case SEEK_END:
            method = FILE_END;
            break;
        default:
            return -1;
    }
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(fd_.get(), distance, &position, method)) return -1;
    return position.QuadPart;
}

std::int64_t InputFile::size() const {
    // Only a file on a disk has a size; a pipe or a device reads as a stream, as on Linux.
    LARGE_INTEGER size{};
    if (GetFileType(fd_.get()) != FILE_TYPE_DISK || !GetFileSizeEx(fd_.get(), &size)) return -1;
    return size.QuadPart;
}

}  // namespace platform
