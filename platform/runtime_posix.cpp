#include "platform/runtime.h"

namespace platform {

void comInitialize() {}
void comUninitialize() {}
bool heapLooksIntact() { return true; }

}  // namespace platform
