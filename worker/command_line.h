#pragma once
// The worker's command line, whose options contract/worker_contract.h lists; the later of -i
// and -r decides the mode.

#include "worker/setup_result.h"
#include "worker/worker_state.h"

namespace reeldeck {

// Fills the command-line fields of `state` from argv[1] to argv[argc - 1]. A failure
// carries the "ERROR: " line to print.
StepResult parseCommandLine(int argc, const char* const argv[], WorkerState& state);

}  // namespace reeldeck
