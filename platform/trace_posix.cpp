/*
 * Writes with a single fputs, whose stream lock keeps concurrent lines from mixing.
 */
#include "platform/trace.h"

#if defined(REEL_TRACE)
#include <cstdio>

namespace platform {

void writeTraceLine(const char* line) { std::fputs(line, stderr); }

}  // namespace platform
#endif
