#pragma once
// Text between the UTF-8 of this code and the UTF-16 of Windows's calls, for this layer's
// Windows files only.

#include <optional>
#include <string>

namespace platform {

// `text` read as UTF-8; nothing when it is no valid UTF-8.
std::optional<std::wstring> fromUtf8(const std::string& text);
// `text` read in the ANSI code page.
std::wstring fromAnsiCodePage(const std::string& text);
// A name as a host or a command line may give it: UTF-8 where the bytes are valid UTF-8,
// else in the ANSI code page (a name that is both is most likely UTF-8).
std::wstring widened(const std::string& text);
// UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(const std::wstring& text);

}  // namespace platform
