#include "platform/unique_handle.h"

#include <unistd.h>

namespace platform {

// close() is not retried on EINTR: on Linux the descriptor is gone either way.
void FdTraits::close(int fd) { ::close(fd); }

}  // namespace platform
