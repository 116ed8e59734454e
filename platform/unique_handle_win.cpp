/*
 * Closes kernel handles for UniqueHandle, whose reset() filters out the invalid value first.
 */
#include "platform/unique_handle.h"

#include <windows.h>

namespace platform {

void FdTraits::close(void* handle) { CloseHandle(handle); }

}  // namespace platform
