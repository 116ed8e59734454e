#pragma once
// Process-wide services that keep their place in the order of steps (on Linux they have no
// work to do), and the heap check of the command loop. Called from the server's thread.

namespace platform {

// COM: CoInitialize and CoUninitialize on Windows; on Linux both calls do nothing.
void comInitialize();
void comUninitialize();

// True unless heap damage has been detected. On Windows HeapValidate checks the process
// heap. On Linux glibc aborts the process itself on the damage it detects, and the tests
// run under AddressSanitizer, so this answers true.
bool heapLooksIntact();

}  // namespace platform
