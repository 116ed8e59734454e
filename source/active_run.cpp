#include "source/active_run.h"

#include <algorithm>
#include <utility>

#include "protocol/media_format.h"

namespace reel {

bool ActiveRun::start(std::optional<ActiveRun>& into, const contract::RunRequest& request, const FrameRing* ring,
                      const contract::FrameLayout& pipeFrame) {
    into.reset();
    StreamingRun run;
    if (!request.start || !FFMPEGOpenPipes(request, run, ring)) return false;
    const platform::NativeHandle videoPipe = run.videoPipe.get();
    std::unique_ptr<RunFrames> frames = ring ? framesInRing(videoPipe, *ring) : framesInPipe(videoPipe, pipeFrame);
    into.emplace(std::move(run), std::move(frames), *request.start);
    return true;
}

bool ActiveRun::settle(platform::Status status, bool& goesOn) {
    if (status == platform::Status::Ok) return true;
    goesOn = false;
    // A pipe at its end is that stream's end alone: the other may still have more to come.
    if (status != platform::Status::Closed) failed_ = true;
    return false;
}

TakenFrame ActiveRun::nextFrame(FrameCache& cache, FalseRestarts& falseRestarts) {
    if (!videoGoesOn_) return {nullptr, platform::Status::Closed};
    const TakenFrame frame = frames_->next(framePosition_, cache, falseRestarts);
    if (settle(frame.status, videoGoesOn_)) ++framePosition_;
    return frame;
}

platform::Status ActiveRun::readAudio(std::int64_t wanted, std::uint8_t* buffer, std::size_t length,
                                      std::size_t& count) {
    count = 0;
    if (!audioGoesOn_) return platform::Status::Closed;
    audioUntouched_ = false;
    constexpr auto kFrameBytes = static_cast<std::size_t>(kSampleFrameBytes);
    // The sample frames before the wanted one are read into `buffer` and dropped.
    while (samplePosition_ < wanted) {
        const auto frames =
            std::min<std::int64_t>(static_cast<std::int64_t>(length / kFrameBytes), wanted - samplePosition_);
        std::size_t dropped = 0;
        const platform::Status status =
            readFromRun(run_.audioPipe.get(), buffer, static_cast<std::size_t>(frames) * kFrameBytes, dropped);
        samplePosition_ += static_cast<std::int64_t>(dropped / kFrameBytes);
        if (!settle(status, audioGoesOn_)) return status;
    }
    const platform::Status status = readFromRun(run_.audioPipe.get(), buffer, length, count);
    count -= count % kFrameBytes;
    samplePosition_ += static_cast<std::int64_t>(count / kFrameBytes);
    settle(status, audioGoesOn_);
    return status;
}

}  // namespace reel
