// The trace lines' form, the same on every system; trace_posix.cpp and trace_win.cpp say
// where a finished line goes.

#include "platform/trace.h"

#if defined(REEL_TRACE)
// Before anything that includes windows.h: on Windows libstdc++ asks here for mingw-w64's
// C99 printf family, which knows the GNU formats that trace.h checks for.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform {

void trace(const char* format, ...) {
    char line[4096];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line - 1, format, arguments);
    va_end(arguments);
    const std::size_t length = std::strlen(line);
    if (length == 0 || line[length - 1] != '\n') std::strcat(line, "\n");
    writeTraceLine(line);
}

void traceStage(const char* name) {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point first = Clock::now();
    trace("stage %s: %.1f ms", name, std::chrono::duration<double, std::milli>(Clock::now() - first).count());
}

}  // namespace platform
#endif
