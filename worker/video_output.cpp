#include "worker/video_output.h"

#include <cstring>

#include "contract/worker_contract.h"
#include "platform/trace.h"

namespace reeldeck {

void VideoOutput::show(const AVFrame& picture) {
    picture_ = &picture;
    scaled_ = false;
    wholeSlot_ = nullptr;
}

bool VideoOutput::scaleOnce() {
    if (!scaled_) scaled_ = frames_.scale(*picture_);
    if (!scaled_) platform::trace("VideoThread: a picture cannot be scaled");
    return scaled_;
}

bool VideoOutput::write(int64_t position, int field) {
    if (!(ring_ ? writeToRing(position, field) : writeToPipe(field))) return false;
    ++framesWritten_;
    return true;
}

bool VideoOutput::reportFalseRestart(int64_t timestamp) {
    if (!ring_) return true;
    reel::contract::FrameNote note;
    note.position = timestamp;
    note.kind = reel::contract::NoteKind::FalseRestart;
    return pipe_.write(&note, sizeof note);
}

bool VideoOutput::writeToPipe(int field) {
    if (!scaleOnce()) return false;
    const uint8_t* frame = field < 0 ? frames_.wholeFrame() : frames_.frameFromField(field);
    return pipe_.write(frame, frames_.frameBytes());
}

bool VideoOutput::writeToRing(int64_t position, int field) {
    reel::contract::FrameNote note;
    note.position = position;
    uint8_t* slot = ring_->nextSlot(pipe_, note.slot);
    if (!slot) return false;
    if (field >= 0) {
        if (!scaleOnce()) return false;
        frames_.frameFromField(field, slot);
    } else if (wholeSlot_) {
        // The same picture again, where the stream leaves a gap: from the slot written last,
        // which is not given out again before this one.
        std::memcpy(slot, wholeSlot_, frames_.slotBytes());
        wholeSlot_ = slot;
    } else {
        if (!frames_.scale(*picture_, slot)) {
            platform::trace("VideoThread: a picture cannot be scaled");
            return false;
        }
        wholeSlot_ = slot;
    }
    return pipe_.write(&note, sizeof note);
}

}  // namespace reeldeck
