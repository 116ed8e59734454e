#include "platform/trace.h"

#if defined(REEL_TRACE)
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform {

void trace(const char* format, ...) {
    char line[4096];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::size_t length = std::strlen(line);
    // One fprintf per line keeps lines of different threads whole.
    std::fprintf(stderr, (length > 0 && line[length - 1] == '\n') ? "%s" : "%s\n", line);
}

void traceStage(const char* name) {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point first = Clock::now();
    trace("stage %s: %.1f ms", name, std::chrono::duration<double, std::milli>(Clock::now() - first).count());
}

}  // namespace platform
#endif
