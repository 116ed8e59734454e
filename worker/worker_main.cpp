#include "worker/worker_main.h"

extern "C" {
#include <libavutil/log.h>
}

#include "platform/trace.h"
#include "worker/command_line.h"
#include "worker/media_open.h"
#include "worker/output.h"
#include "worker/report.h"
#include "worker/stream_mode.h"

namespace reeldeck {

int runWorker(int argc, char* argv[]) {
    platform::traceStage("start");
    platform::trace("==========================================================");
    av_log_set_level(AV_LOG_QUIET);
    endOnOutOfMemory();

    WorkerState state;
    StepResult step = parseCommandLine(argc, argv, state);
    if (!step.succeeded) return failWith(step.line);
    step = openMedia(state);
    if (!step.succeeded) return failWith(step.line);

    if (!state.streamMode) {
        return writeStandardOutput(formatReport(state)) ? kExitSuccess : kExitFailure;
    }
    if (state.videoPipeName.empty() || state.audioPipeName.empty()) {
        return failWith("ERROR: No pipe names specified");
    }
    platform::trace("pipeNames=%s,%s", state.videoPipeName.c_str(), state.audioPipeName.c_str());
    return runStreamMode(state);
}

}  // namespace reeldeck
