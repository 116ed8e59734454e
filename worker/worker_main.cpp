#include "worker/worker_main.h"

extern "C" {
#include <libavutil/log.h>
}

#include <optional>
#include <utility>
#include <vector>

#include "platform/shared_memory.h"
#include "platform/split_process.h"
#include "platform/trace.h"
#include "worker/command_line.h"
#include "worker/media_open.h"
#include "worker/output.h"
#include "worker/report.h"
#include "worker/stream_mode.h"
#include "worker/worker_confinement.h"

namespace reeldeck {

namespace {

struct Pipes {
    std::optional<PipeOutput> video;
    std::optional<PipeOutput> audio;
    platform::UniqueFd ring;  // with -m: the frame ring, handed over the video pipe
};

// Connects both pipes of a set-up that succeeded, as its last step, and with -m receives the
// frame ring that reelport hands over the video pipe once both are connected.
StepResult connectPipes(const WorkerState& state, Pipes& pipes) {
    if (state.videoPipeName.empty() || state.audioPipeName.empty()) {
        return StepResult::failure("ERROR: No pipe names specified");
    }
    platform::trace("pipeNames=%s,%s", state.videoPipeName.c_str(), state.audioPipeName.c_str());
    pipes.video = PipeOutput::open(state.videoPipeName);
    if (!pipes.video) return StepResult::failure("ERROR: Can't open video pipe");
    pipes.audio = PipeOutput::open(state.audioPipeName);
    if (!pipes.audio) return StepResult::failure("ERROR: Can't open audio pipe");
    if (state.ring.slots > 0) {
        pipes.ring = platform::SharedMemory::receiveHandle(pipes.video->descriptor());
        if (!pipes.ring) return StepResult::failure("ERROR: No frame ring came");
    }
    return StepResult::success();
}

// The frame ring, mapped; nothing without -m.
StepResult mapRing(const WorkerState& state, platform::UniqueFd handle, std::optional<platform::SharedMemory>& ring) {
    if (state.ring.slots == 0) return StepResult::success();
    ring = platform::SharedMemory::mapHandle(std::move(handle));
    return ring ? StepResult::success() : StepResult::failure("ERROR: Can't map the frame ring");
}

// The run, on the pipes (and ring) connected for a set-up that succeeded.
StepResult streamInto(WorkerState& state, Pipes pipes) {
    std::optional<platform::SharedMemory> ring;
    const StepResult mapped = mapRing(state, std::move(pipes.ring), ring);
    if (!mapped.succeeded) return mapped;
    return runStreamMode(state, std::move(*pipes.video), std::move(*pipes.audio), std::move(ring));
}

// The unconfined half of a confined run: it connects the pipes once the confined half has
// set up, and hands them over. reelport sees this process connect, as it would a worker that
// did both. Its exit code is the confined half's.
int connectForConfinedHalf(WorkerState& state, platform::SplitProcess& split) {
    // This half never reads the file: only the confined half keeps it open.
    state.videoInput.reset();
    state.audioInput.reset();
    if (split.awaitRequest()) {
        Pipes pipes;
        const StepResult connected = connectPipes(state, pipes);
        if (!connected.succeeded) {
            split.sendDescriptors({});
            exitWith(connected);
        } else {
            split.sendDescriptors({pipes.video->descriptor(), pipes.audio->descriptor(), pipes.ring.get()});
        }
    }
    return split.waitForChild();
}

// The confined half: the set-up and the run, on the pipes the other half connects (a
// confined process cannot connect them itself).
StepResult runConfinedHalf(WorkerState& state, platform::SplitProcess& split) {
    StepResult step = confineWorker();
    if (step.succeeded) step = openMedia(state);
    if (!step.succeeded) return step;
    std::optional<std::vector<platform::UniqueFd>> connected = split.requestDescriptors(3);
    if (!connected) return StepResult::failure(std::string());  // the other half said why
    Pipes pipes;
    pipes.video = PipeOutput::adopt(state.videoPipeName, std::move((*connected)[0]));
    if (!pipes.video) return StepResult::failure("ERROR: Can't open video pipe");
    pipes.audio = PipeOutput::adopt(state.audioPipeName, std::move((*connected)[1]));
    if (!pipes.audio) return StepResult::failure("ERROR: Can't open audio pipe");
    pipes.ring = std::move((*connected)[2]);
    return streamInto(state, std::move(pipes));
}

// Stream mode confined: the process splits into the two halves above.
int runConfinedStream(WorkerState& state) {
    std::optional<platform::SplitProcess> split = platform::SplitProcess::split();
    if (!split) return exitWith(StepResult::failure("ERROR: Can't start the confined worker"));
    if (!split->isChild()) return connectForConfinedHalf(state, *split);
    return exitWith(runConfinedHalf(state, *split));
}

StepResult runReport(WorkerState& state, bool confined) {
    StepResult step = confined ? confineWorker() : StepResult::success();
    if (step.succeeded) step = openMedia(state);
    if (step.succeeded && !writeStandardOutput(formatReport(state))) return StepResult::failure(std::string());
    return step;
}

StepResult runStream(WorkerState& state) {
    StepResult step = openMedia(state);
    Pipes pipes;
    if (step.succeeded) step = connectPipes(state, pipes);
    if (!step.succeeded) return step;
    return streamInto(state, std::move(pipes));
}

}  // namespace

int runWorker(int argc, char* argv[]) {
    platform::traceStage("start");
    platform::trace("==========================================================");
    av_log_set_level(AV_LOG_QUIET);
    endOnOutOfMemory();

    // The file is opened before the worker is confined, and FFmpeg reads it only after.
    WorkerState state;
    StepResult step = parseCommandLine(argc, argv, state);
    if (step.succeeded) step = openInputs(state);
    if (!step.succeeded) return exitWith(step);
    const bool confined = confinementOn();
    if (!state.streamMode) return exitWith(runReport(state, confined));
    if (confined) return runConfinedStream(state);
    return exitWith(runStream(state));
}

}  // namespace reeldeck
