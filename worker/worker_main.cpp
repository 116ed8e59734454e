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
    if (state.ringSlots > 0) {
        pipes.ring = platform::SharedMemory::receiveHandle(pipes.video->descriptor());
        if (!pipes.ring) return StepResult::failure("ERROR: No frame ring came");
    }
    return StepResult::success();
}

// The frame ring, mapped; nothing without -m. False when it cannot be mapped.
bool mapRing(const WorkerState& state, platform::UniqueFd handle, std::optional<platform::SharedMemory>& ring) {
    if (state.ringSlots == 0) return true;
    ring = platform::SharedMemory::mapHandle(std::move(handle));
    return ring.has_value();
}

// The unconfined half of a confined run: it connects the pipes once the confined half has
// set up, and hands them over. reelport sees this process connect, as it would a worker that
// did both.
int connectForConfinedHalf(WorkerState& state, platform::SplitProcess& split) {
    // This half never reads the file: only the confined half keeps it open.
    state.videoInput.reset();
    state.audioInput.reset();
    if (split.awaitRequest()) {
        Pipes pipes;
        const StepResult connected = connectPipes(state, pipes);
        if (!connected.succeeded) {
            split.sendDescriptors({});
            failWith(connected.line);
        } else {
            split.sendDescriptors({pipes.video->descriptor(), pipes.audio->descriptor(), pipes.ring.get()});
        }
    }
    return split.waitForChild();
}

// Stream mode confined: the set-up and the run in a confined child, the pipes connected by
// the parent (a confined process cannot connect them itself).
int runConfinedStream(WorkerState& state) {
    std::optional<platform::SplitProcess> split = platform::SplitProcess::split();
    if (!split) return failWith("ERROR: Can't start the confined worker");
    if (!split->isChild()) return connectForConfinedHalf(state, *split);
    StepResult step = confineWorker();
    if (step.succeeded) step = openMedia(state);
    if (!step.succeeded) return failWith(step.line);
    std::optional<std::vector<platform::UniqueFd>> connected = split->requestDescriptors(3);
    if (!connected) return kExitFailure;  // the parent said why
    std::optional<PipeOutput> video = PipeOutput::adopt(state.videoPipeName, std::move((*connected)[0]));
    std::optional<PipeOutput> audio = PipeOutput::adopt(state.audioPipeName, std::move((*connected)[1]));
    if (!video) return failWith("ERROR: Can't open video pipe");
    if (!audio) return failWith("ERROR: Can't open audio pipe");
    std::optional<platform::SharedMemory> ring;
    if (!mapRing(state, std::move((*connected)[2]), ring)) return failWith("ERROR: Can't map the frame ring");
    return runStreamMode(state, std::move(*video), std::move(*audio), std::move(ring));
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
    if (!step.succeeded) return failWith(step.line);
    step = openInputs(state);
    if (!step.succeeded) return failWith(step.line);
    const bool confined = confinementOn();

    if (!state.streamMode) {
        if (confined) step = confineWorker();
        if (step.succeeded) step = openMedia(state);
        if (!step.succeeded) return failWith(step.line);
        return writeStandardOutput(formatReport(state)) ? kExitSuccess : kExitFailure;
    }
    if (confined) return runConfinedStream(state);
    step = openMedia(state);
    Pipes pipes;
    if (step.succeeded) step = connectPipes(state, pipes);
    if (!step.succeeded) return failWith(step.line);
    std::optional<platform::SharedMemory> ring;
    if (!mapRing(state, std::move(pipes.ring), ring)) return failWith("ERROR: Can't map the frame ring");
    return runStreamMode(state, std::move(*pipes.video), std::move(*pipes.audio), std::move(ring));
}

}  // namespace reeldeck
