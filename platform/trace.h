#pragma once
// Diagnostic trace lines. Built with REEL_TRACE they go to standard error, one line per
// call (a missing final newline is added), and on Windows to the debugger's channel as
// well (OutputDebugStringA: reelport.exe has no console); otherwise the calls compile to
// nothing. Safe to call from any thread.

namespace platform {

#if defined(REEL_TRACE)
#if defined(_WIN32)
// Formatted by mingw-w64's C99 vsnprintf, so checked as GNU formats, not msvcrt's.
void trace(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
// A trace line "stage <name>: <milliseconds> ms" with the time since this process's first
// stage, to see where a run's time goes.
void traceStage(const char* name);
// For trace.cpp alone: writes one finished line where this system shows it (trace_posix.cpp,
// trace_win.cpp), its newline included, in one call so that threads keep lines whole.
void writeTraceLine(const char* line);
#else
inline void trace(const char*, ...) {}
inline void traceStage(const char*) {}
#endif

}  // namespace platform
