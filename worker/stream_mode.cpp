#include "worker/stream_mode.h"

#include "worker/output.h"

namespace reeldeck {

int runStreamMode(WorkerState&) { return failWith("ERROR: Stream mode is not available"); }

}  // namespace reeldeck
