#pragma once
// Process-wide services that have no work to do on this OS but keep their place in the
// order of steps, and the heap check of the command loop.

namespace platform {

// COM has no counterpart here: both calls do nothing.
void comInitialize();
void comUninitialize();

// True unless heap damage has been detected. glibc aborts the process itself on the
// damage it detects, and the tests run under AddressSanitizer, so this answers true.
bool heapLooksIntact();

}  // namespace platform
