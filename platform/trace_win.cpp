#include "platform/trace.h"

#if defined(REEL_TRACE)
// Before windows.h: libstdc++ asks here for mingw-w64's C99 printf family, which knows the
// GNU formats that trace.h checks for.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <windows.h>

namespace platform {

void trace(const char* format, ...) {
    char line[4096];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line - 1, format, arguments);
    va_end(arguments);
    std::size_t length = std::strlen(line);
    if (length == 0 || line[length - 1] != '\n') std::strcat(line, "\n");
    // reelport has no console: the debugger's channel is where a window-less program's lines
    // can be seen (Wine shows them with WINEDEBUG=+debugstr). A console program's lines go to
    // standard error as well, in one call per line so that threads keep them whole.
    OutputDebugStringA(line);
    std::fputs(line, stderr);
}

void traceStage(const char* name) {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point first = Clock::now();
    trace("stage %s: %.1f ms", name, std::chrono::duration<double, std::milli>(Clock::now() - first).count());
}

}  // namespace platform
#endif
