#include "platform/runtime.h"

#include <windows.h>
// After windows.h, which they build on.
#include <objbase.h>
#include <shellapi.h>

#include "platform/wide_text_win.h"

namespace platform {

// Neither result is looked at: the server runs the same with COM or without it.
void comInitialize() { CoInitialize(nullptr); }
void comUninitialize() { CoUninitialize(); }

bool heapLooksIntact() { return HeapValidate(GetProcessHeap(), 0, nullptr) != FALSE; }

// main's own arguments came through the ANSI code page, which loses what it cannot hold.
ProgramArguments::ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide) {
        for (int i = 0; i < count; ++i) values_.push_back(toUtf8(wide[i]));
        LocalFree(wide);
    } else {
        values_.assign(argv, argv + argc);
    }
    for (std::string& value : values_) pointers_.push_back(&value[0]);
    pointers_.push_back(nullptr);
}

}  // namespace platform
