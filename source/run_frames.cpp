/*
 * Hands over a run's frames one at a time, reading notes from the pipe until one announces the
 * frame asked for. On the way, notes about restarts and key frames pass into the source's lessons,
 * and frames of segments no longer wanted are consumed so that pipe and ring stay in step with the
 * worker. The picture then comes from the pipe or from a ring slot.
 */
#include "source/run_frames.h"

#include <cstring>

#include "platform/pipe_io.h"
#include "platform/trace.h"
#include "source/streaming_run.h"

namespace reel {

RunFrames::RunFrames(platform::NativeHandle videoPipe, const FrameRing* ring, const contract::FrameLayout& pipeFrame,
                     bool withNotes)
    : pipe_(videoPipe), ring_(ring), pipeFrame_(pipeFrame), notes_(withNotes || ring) {}

platform::Status RunFrames::readNote(contract::FrameNote& note) {
    std::size_t count = 0;
    return readFromRun(pipe_, reinterpret_cast<std::uint8_t*>(&note), sizeof note, count);
}

TakenFrame RunFrames::next(std::int64_t position, FrameCache& cache, const RunLessons& lessons) {
    // The frame given last ends here: its slot goes back before the wait for a note, as the worker
    // may need it to go on.
    giveBackSlot();
    if (!notes_) return takeFromPipe(position, cache);
    for (;;) {
        contract::FrameNote note;
        const platform::Status status = readNote(note);
        if (status != platform::Status::Ok) return {nullptr, status};
        switch (note.kind) {
            case contract::NoteKind::FalseRestart:
                lessons.falseRestarts.remember(note.position);
                continue;
            case contract::NoteKind::KeyFrame:
                lessons.keyFrames.add(note.position, lastKey_);
                lastKey_ = note.position;
                continue;
            case contract::NoteKind::Indexed:
                lessons.keyFrames.knownThrough(0, note.position);
                continue;
            case contract::NoteKind::Segment:
                // Key frames on either side of a segment's start were not passed in one unbroken
                // decode, so their distance must not count as a gap. That holds for older segments
                // too, hence the reset before the serial is compared.
                lastKey_ = -1;
                if (note.slot != serial_) continue;
                inSegment_ = true;
                restart_ = note.position;
                continue;
            case contract::NoteKind::End:
                // An End left over from an older segment is passed over; otherwise a new start
                // asked for near the end of the file would look like the end of the stream.
                if (inSegment_ && note.slot == serial_) return {nullptr, platform::Status::Closed};
                continue;
            case contract::NoteKind::Refused:
                if (note.slot != serial_) continue;
                refused_ = true;
                return {nullptr, platform::Status::Failed};
            case contract::NoteKind::Frame:
                break;
            default:
                platform::trace("the worker's note is of no kind known: %u", static_cast<unsigned>(note.kind));
                return {nullptr, platform::Status::Failed};
        }
        // The notes of an unwanted frame are not enough to skip it: without a ring its bytes still
        // lie in the pipe ahead of the next note.
        if (!inSegment_) {
            const platform::Status dropped = drop(note);
            if (dropped != platform::Status::Ok) return {nullptr, dropped};
            continue;
        }
        if (note.position != position || (ring_ && note.slot != nextSlot_)) {
            platform::trace("the worker's note names frame %lld in slot %u", static_cast<long long>(note.position),
                            note.slot);
            return {nullptr, platform::Status::Failed};
        }
        // The decode ran unbroken from restart_ to here, so its key frames have all been noted. A
        // restart at 100 and a frame at 130 make 100 to 130 known.
        if (restart_ >= 0) lessons.keyFrames.knownThrough(restart_, position);
        return ring_ ? takeFromSlot(note, position, cache) : takeFromPipe(position, cache);
    }
}

platform::Status RunFrames::drop(const contract::FrameNote& note) {
    if (!ring_) {
        dropped_.resize(pipeFrame_.bytes());
        std::size_t count = 0;
        return readFromRun(pipe_, dropped_.data(), dropped_.size(), count);
    }
    if (note.slot != nextSlot_) return platform::Status::Failed;
    // The worker used this slot for the dropped frame, so the expected index moves on here as
    // well; with 3 slots it runs 0, 1, 2, 0.
    nextSlot_ = (nextSlot_ + 1) % static_cast<std::uint32_t>(ring_->layout.slots);
    slotHeld_ = true;
    giveBackSlot();
    return platform::Status::Ok;
}

TakenFrame RunFrames::takeFromPipe(std::int64_t position, FrameCache& cache) {
    // Read straight into the cache's buffer, so keeping the frame costs no copy.
    std::uint8_t* frame = cache.spare();
    std::size_t count = 0;
    const platform::Status status = readFromRun(pipe_, frame, pipeFrame_.bytes(), count);
    // Without keep() a partly filled buffer stays the cache's spare and is never found as a frame.
    if (status != platform::Status::Ok) return {nullptr, status};
    // This moves the buffer's ownership, not its bytes, so the pointer returned below still holds.
    cache.keep(position);
    return {frame, status};
}

TakenFrame RunFrames::takeFromSlot(const contract::FrameNote& note, std::int64_t position, FrameCache& cache) {
    nextSlot_ = (nextSlot_ + 1) % static_cast<std::uint32_t>(ring_->layout.slots);
    slotHeld_ = true;
    const std::uint8_t* slot = ring_->slot(note.slot);
    // With nothing kept, the slot itself is lent out and stays held until the next call of next().
    if (cache.capacity() == 0) return {slot, platform::Status::Ok};
    // Kept frames must outlive the slot, which the worker fills again.
    std::uint8_t* kept = cache.spare();
    std::memcpy(kept, slot, ring_->frame.bytes());
    // This must follow the copy, since the worker may refill the slot once it is given back.
    giveBackSlot();
    cache.keep(position);
    return {kept, platform::Status::Ok};
}

void RunFrames::giveBackSlot() {
    if (!slotHeld_) return;
    slotHeld_ = false;
    // A worker that has gone shows at the next read.
    platform::writeAll(pipe_, &contract::kSlotGiven, sizeof contract::kSlotGiven);
}

}  // namespace reel
