#pragma once
// The worker's command line: pairs of an option and its value.
//
//   -i <file>       report mode on <file>
//   -r <file>       stream mode on <file>
//   -t <seconds>    start time (stream mode)
//   -p <video>,<audio>  the two pipe names, split at the first comma (stream mode)
//
// Only an option's second character counts (case-sensitive); the last occurrence of an
// option wins, and the later of -i and -r decides the mode.

#include "worker/setup_result.h"
#include "worker/worker_state.h"

namespace reeldeck {

// Fills the command-line fields of `state` from argv[1] to argv[argc - 1]. A failure
// carries the "ERROR: " line to print.
StepResult parseCommandLine(int argc, const char* const argv[], WorkerState& state);

}  // namespace reeldeck
