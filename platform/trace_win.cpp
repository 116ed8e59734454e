#include "platform/trace.h"

#if defined(REEL_TRACE)
#include <cstdio>

#include <windows.h>

namespace platform {

// reelport has no console: the debugger's channel is where a window-less program's lines can
// be seen (Wine shows them with WINEDEBUG=+debugstr). A console program's lines go to
// standard error as well.
void writeTraceLine(const char* line) {
    OutputDebugStringA(line);
    std::fputs(line, stderr);
}

}  // namespace platform
#endif
