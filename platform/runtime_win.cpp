#include "platform/runtime.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <objbase.h>

namespace platform {

// Neither result is looked at: the server runs the same with COM or without it.
void comInitialize() { CoInitialize(nullptr); }
void comUninitialize() { CoUninitialize(); }

bool heapLooksIntact() { return HeapValidate(GetProcessHeap(), 0, nullptr) != FALSE; }

}  // namespace platform
