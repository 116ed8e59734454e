#include "platform/input_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/wide_text_win.h"

namespace platform {

namespace {

// Others may go on reading, writing, renaming or deleting the file, as on Linux.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// `path` read as UTF-8, made absolute and, where it is too long for the classic calls,
// given the "\\?\" form; empty when it is no valid UTF-8.
std::wstring wideFullPath(const std::string& path) {
    const std::optional<std::wstring> utf8 = fromUtf8(path);
    if (!utf8) return {};
    const std::wstring& wide = *utf8;

    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return wide;
    std::vector<wchar_t> full(needed);
    const DWORD written = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed) return wide;
    std::wstring absolute(full.data(), written);
    if (absolute.size() < MAX_PATH || absolute.compare(0, 4, L"\\\\?\\") == 0) return absolute;
    if (absolute.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + absolute.substr(2);
    return L"\\\\?\\" + absolute;
}

HANDLE openForReading(const std::string& path) {
    // The name as UTF-8 first, then in the ANSI code page, as FFmpeg's own file reader does:
    // a host may write either, and a name that is both is most likely UTF-8.
    const std::wstring wide = wideFullPath(path);
    if (!wide.empty()) {
        HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
    }
    return CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::optional<InputFile> InputFile::open(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    HANDLE file = openForReading(path);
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
