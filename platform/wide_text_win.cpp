/*
 * Converts text by calling the Windows conversion function twice, first to measure and then to
 * fill a string of that length. UTF-8 input is checked strictly, and widened relies on that
 * failure to fall back to the ANSI code page.
 */
#include "platform/wide_text_win.h"

#include <windows.h>

namespace platform {

namespace {

// `valid` tells a failed conversion from empty text, since both return an empty string.
std::wstring converted(UINT codePage, DWORD flags, const std::string& text, bool& valid) {
    valid = true;
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    // With an explicit size no terminator is counted: the two UTF-8 bytes of "é" give a length of
    // 1.
    const int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (length <= 0) {
        valid = false;
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), size, &wide[0], length);
    return wide;
}

}  // namespace

std::optional<std::wstring> fromUtf8(const std::string& text) {
    bool valid = false;
    std::wstring wide = converted(CP_UTF8, MB_ERR_INVALID_CHARS, text, valid);
    if (!valid) return std::nullopt;
    return wide;
}

std::wstring fromAnsiCodePage(const std::string& text) {
    bool valid = false;
    return converted(CP_ACP, 0, text, valid);
}

std::wstring widened(const std::string& text) {
    // A lone byte 0xE9 is not valid UTF-8, so it is read in the ANSI code page.
    if (std::optional<std::wstring> wide = fromUtf8(text)) return *wide;
    return fromAnsiCodePage(text);
}

std::string toUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, &narrow[0], length, nullptr, nullptr);
    return narrow;
}

}  // namespace platform
