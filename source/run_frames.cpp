#include "source/run_frames.h"

#include <cstring>

#include "platform/pipe_io.h"
#include "platform/trace.h"
#include "source/streaming_run.h"

namespace reel {

namespace {

class PipeFrames : public RunFrames {
public:
    PipeFrames(platform::NativeHandle pipe, const contract::FrameLayout& frame) : pipe_(pipe), frame_(frame) {}

    TakenFrame next(std::int64_t position, FrameCache& cache, FalseRestarts&) override {
        // Read straight into the cache's buffer, so keeping the frame costs no copy.
        std::uint8_t* frame = cache.spare();
        std::size_t count = 0;
        const platform::Status status = readFromRun(pipe_, frame, frame_.bytes(), count);
        if (status != platform::Status::Ok) return {nullptr, status};
        cache.keep(position);
        return {frame, status};
    }

private:
    platform::NativeHandle pipe_;
    contract::FrameLayout frame_;
};

class RingFrames : public RunFrames {
public:
    RingFrames(platform::NativeHandle pipe, const FrameRing& ring) : pipe_(pipe), ring_(ring) {}

    TakenFrame next(std::int64_t position, FrameCache& cache, FalseRestarts& falseRestarts) override {
        giveBackSlot();
        contract::FrameNote note;
        for (;;) {
            std::size_t count = 0;
            const platform::Status status =
                readFromRun(pipe_, reinterpret_cast<std::uint8_t*>(&note), sizeof note, count);
            if (status != platform::Status::Ok) return {nullptr, status};
            if (note.kind != contract::NoteKind::FalseRestart) break;
            falseRestarts.remember(note.position);
        }
        if (note.kind != contract::NoteKind::Frame || note.slot != nextSlot_ || note.position != position) {
            platform::trace("the worker's note names frame %lld in slot %u", static_cast<long long>(note.position),
                            note.slot);
            return {nullptr, platform::Status::Failed};
        }
        nextSlot_ = (nextSlot_ + 1) % static_cast<std::uint32_t>(ring_.layout.slots);
        slotHeld_ = true;
        const std::uint8_t* slot = ring_.slot(note.slot);
        if (cache.capacity() == 0) return {slot, platform::Status::Ok};
        // Kept frames must outlive the slot, which the worker fills again.
        std::uint8_t* kept = cache.spare();
        std::memcpy(kept, slot, ring_.frame.bytes());
        giveBackSlot();
        cache.keep(position);
        return {kept, platform::Status::Ok};
    }

private:
    // Gives the worker back the slot of the frame given last, if it is still held.
    void giveBackSlot() {
        if (!slotHeld_) return;
        slotHeld_ = false;
        static const std::uint8_t kGiven = 1;
        // A worker that has gone shows at the next read.
        platform::writeAll(pipe_, &kGiven, sizeof kGiven);
    }

    platform::NativeHandle pipe_;
    const FrameRing& ring_;
    std::uint32_t nextSlot_ = 0;  // a new worker fills the ring from its first slot
    bool slotHeld_ = false;       // the slot of the frame given last is not given back yet
};

}  // namespace

std::unique_ptr<RunFrames> framesInPipe(platform::NativeHandle videoPipe, const contract::FrameLayout& frame) {
    return std::make_unique<PipeFrames>(videoPipe, frame);
}

std::unique_ptr<RunFrames> framesInRing(platform::NativeHandle videoPipe, const FrameRing& ring) {
    return std::make_unique<RingFrames>(videoPipe, ring);
}

}  // namespace reel
