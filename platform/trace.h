#pragma once
// Diagnostic trace lines. Built with REEL_TRACE they go to standard error, one line per
// call (a missing final newline is added); otherwise the calls compile to nothing.
// Safe to call from any thread.

namespace platform {

#if defined(REEL_TRACE)
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
#else
inline void trace(const char*, ...) {}
#endif

}  // namespace platform
