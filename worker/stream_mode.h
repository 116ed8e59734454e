#pragma once
// Stream mode: decodes the file from state.startTime and writes raw BGRA frames and 16-bit
// stereo PCM into the two named pipes, one decode thread each.

#include <optional>

#include "platform/shared_memory.h"
#include "worker/output.h"
#include "worker/pipe_output.h"
#include "worker/worker_state.h"

namespace reeldeck {

// Runs the streaming run on a set-up that succeeded (openMedia), into the pipes connected
// for it and, with -m, the frame ring that reelport handed over (`ring`, mapped). Succeeds when
// the run ended (also when a reader closed its pipe); fails with its "ERROR: " line when the
// run could not be set up.
StepResult runStreamMode(WorkerState& state, PipeOutput videoPipe, PipeOutput audioPipe,
                         std::optional<platform::SharedMemory> ring);

}  // namespace reeldeck
