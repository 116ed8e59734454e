#pragma once
// Diagnostic trace lines. Built with REEL_TRACE they go to standard error, one line per
// call (a missing final newline is added), and on Windows to the debugger's channel as
// well (OutputDebugStringA: reelport.exe has no console); otherwise the calls compile to
// nothing. Safe to call from any thread.

namespace platform {

#if defined(REEL_TRACE) && defined(_WIN32)
// Formatted by mingw-w64's C99 vsnprintf, so checked as GNU formats, not msvcrt's.
void trace(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#elif defined(REEL_TRACE)
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
#else
inline void trace(const char*, ...) {}
#endif

}  // namespace platform
