#pragma once
// Diagnostic trace lines. Built with REEL_TRACE they go to standard error, one line per
// call (a missing final newline is added); otherwise the calls compile to nothing.
// Safe to call from any thread.

namespace platform {

#if defined(REEL_TRACE)
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A trace line "stage <name>: <milliseconds> ms" with the time since this process's first
// stage, to see where a run's time goes.
void traceStage(const char* name);
#else
inline void trace(const char*, ...) {}
inline void traceStage(const char*) {}
#endif

}  // namespace platform
