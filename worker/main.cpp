// reeldeck: opens one media file with FFmpeg and either prints its properties report (-i)
// or streams its decoded pictures and sound into two named pipes (-r). See command_line.h
// and report.h for what crosses the process boundary.

extern "C" {
#include <libavutil/log.h>
}

#include "platform/trace.h"
#include "worker/command_line.h"
#include "worker/media_open.h"
#include "worker/output.h"
#include "worker/report.h"
#include "worker/stream_mode.h"

int main(int argc, char* argv[]) {
    using namespace reeldeck;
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
