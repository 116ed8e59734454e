#include "source/streaming_run.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "contract/worker_contract.h"
#include "launch/worker_launch.h"
#include "platform/named_pipe.h"
#include "platform/pipe_io.h"
#include "platform/trace.h"

namespace reel {

namespace {

// One and a quarter of the largest frame the worker sends, so that it can decode ahead of the
// reads; the system may grant less.
constexpr int kVideoPipeBufferBytes = contract::kMaxFrameWidth * contract::kMaxFrameHeight * kBytesPerPixel / 4 * 5;
constexpr int kAudioPipeBufferBytes = 1048576;
// How many run numbers a start tries before it gives up on names that are all in use.
constexpr int kNameAttempts = 4;

std::int32_t runCounter = 0;

std::string pipeName(const char* streamWord, int processId, std::int32_t runNumber) {
    return std::string("KQVideoImporter") + streamWord + "-" + std::to_string(processId) + "-" +
           std::to_string(runNumber);
}

std::string joined(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& argument : arguments) line += (line.empty() ? "" : " ") + argument;
    return line;
}

}  // namespace

int FFMPEGOpenPipes(const char* path, double startTime, StreamingRun& run) {
    contract::RunRequest request;
    request.path = path;
    request.startSeconds = startTime;
    return FFMPEGOpenPipes(request, run);
}

int FFMPEGOpenPipes(const contract::RunRequest& request, StreamingRun& run, const FrameRing* ring) {
    FFMPEGClosePipes(run);
    int processId = platform::currentProcessId();
    std::optional<platform::PipeListener> videoListener, audioListener;
    std::string videoName, audioName;
    // A name in use is skipped for the next number: it can belong to a run of an earlier
    // reelport with the same process id (Windows gives ids out again at once) whose worker
    // has not yet ended.
    for (int attempt = 0; attempt < kNameAttempts && !(videoListener && audioListener); ++attempt) {
        std::int32_t runNumber = runCounter++;
        videoName = pipeName("Video", processId, runNumber);
        audioName = pipeName("Audio", processId, runNumber);
        platform::trace("pipeNames=%s,%s", videoName.c_str(), audioName.c_str());
        videoListener = platform::PipeListener::create(videoName, kVideoPipeBufferBytes);
        audioListener = platform::PipeListener::create(audioName, kAudioPipeBufferBytes);
    }
    if (!videoListener || !audioListener) return 0;

    std::vector<std::string> command = {WorkerProgram()};
    contract::RunRequest withRing = request;
    withRing.ring = ring ? ring->layout : contract::RingLayout();
    const std::vector<std::string> arguments = contract::streamArguments(withRing, videoName, audioName);
    command.insert(command.end(), arguments.begin(), arguments.end());
    platform::trace("spawning '%s'\n", joined(command).c_str());
    platform::traceStage("run asked for");
    auto worker = CreateChildProcess(command, std::string(), false);
    if (!worker) {
        platform::trace("FFMPEGOpenPipes: the worker did not start");
        return 0;
    }

    platform::trace("Waiting for connect...\n");
    platform::UniqueFd videoPipe = videoListener->acceptFrom(*worker, WorkerWaitLimit());
    platform::UniqueFd audioPipe =
        videoPipe ? audioListener->acceptFrom(*worker, WorkerWaitLimit()) : platform::UniqueFd();
    if (!videoPipe || !audioPipe) {
        platform::trace("FFMPEGOpenPipes: the worker ended or stalled before connecting");
        return 0;  // the worker, if it still runs, is killed and reaped with its owner
    }
    if (ring && !ring->memory.handOver(videoPipe.get())) {
        platform::trace("FFMPEGOpenPipes: the frame ring cannot be handed over");
        return 0;
    }
    platform::trace("connection detected\n");
    platform::traceStage("run connected");
    run.videoPipe = std::move(videoPipe);
    run.audioPipe = std::move(audioPipe);
    run.worker = std::move(worker);
    return 1;
}

void FFMPEGClosePipes(StreamingRun& run) {
    // Closing first cuts the worker off; killing it then spares us waiting for it to notice.
    run.videoPipe.reset();
    run.audioPipe.reset();
    if (run.worker) run.worker->killAndReap();
    run.worker.reset();
}

platform::Status readFromRun(platform::NativeHandle pipe, std::uint8_t* buffer, std::size_t length,
                             std::size_t& count) {
    count = 0;
    do {
        const platform::IoResult got = platform::readSome(pipe, buffer + count, length - count, WorkerWaitLimit());
        if (got.status != platform::Status::Ok) {
            if (got.status == platform::Status::TimedOut) platform::trace("FFMPEGReadPipe: the worker stalled");
            if (got.status == platform::Status::Abandoned) platform::trace("FFMPEGReadPipe: the host has gone");
            platform::trace("FFMPEGReadPipe: error: %d (%08X)", got.error, static_cast<unsigned>(got.error));
            return got.status;
        }
        count += got.bytes;
    } while (count < length);
    return platform::Status::Ok;
}

int FFMPEGReadPipe(platform::NativeHandle pipe, std::uint8_t* buffer, int length, int& count) {
    std::size_t stored = 0;
    const platform::Status status = readFromRun(pipe, buffer, static_cast<std::size_t>(std::max(length, 0)), stored);
    count = static_cast<int>(stored);
    return status == platform::Status::Ok ? 1 : 0;
}

}  // namespace reel
