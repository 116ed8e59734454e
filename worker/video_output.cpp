/*
 * Sends each picture's BGRA frames to the reader, as bytes in the pipe or as pixels in a ring slot
 * announced by a note. The caller sets a picture with show(), then calls write() for each position
 * that shows it, so the scaled result is kept between those calls. In a seekable run
 * beginSegment() comes before a start's frames, and its serial then decides which requests count
 * as newer.
 */
#include "worker/video_output.h"

#include <cstring>

#include "contract/worker_contract.h"
#include "platform/trace.h"

namespace reeldeck {

namespace contract = reel::contract;

// Both caches are dropped even for an unchanged pointer: the caller holds its successive pictures
// in one AVFrame, so the address does not tell them apart.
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
    if (newerStart()) return false;
    if (!(ring_ ? writeToRing(position, field) : writeToPipe(position, field))) return false;
    ++framesWritten_;
    return true;
}

bool VideoOutput::writeNote(int64_t position, std::uint32_t slot, contract::NoteKind kind) {
    contract::FrameNote note;
    note.position = position;
    // The slot number for a frame in the ring, the start's serial for Segment, End and Refused,
    // otherwise 0.
    note.slot = slot;
    note.kind = kind;
    return pipe_.write(&note, sizeof note);
}

bool VideoOutput::reportFalseRestart(int64_t timestamp) {
    return !notes() || writeNote(timestamp, 0, contract::NoteKind::FalseRestart);
}

bool VideoOutput::beginSegment(std::uint32_t serial, int64_t restart) {
    serial_ = serial;
    return !seekable_ || writeNote(restart, serial, contract::NoteKind::Segment);
}

bool VideoOutput::reportKeyFrame(int64_t position) {
    return !seekable_ || writeNote(position, 0, contract::NoteKind::KeyFrame);
}

bool VideoOutput::reportIndexed(int64_t position) {
    return !seekable_ || writeNote(position, 0, contract::NoteKind::Indexed);
}

bool VideoOutput::endSegment() { return !notes() || writeNote(0, serial_, contract::NoteKind::End); }

void VideoOutput::finish() {
    if (!notes()) pipe_.close();
}

// Takes the serial as an argument because no segment has begun for this start: serial_ still names
// the previous one.
bool VideoOutput::refuse(std::uint32_t serial) {
    return !seekable_ || writeNote(0, serial, contract::NoteKind::Refused);
}

std::optional<contract::StartRequest> VideoOutput::newerStart() const {
    if (!seekable_ || !control_) return std::nullopt;
    return control_->newerStart(contract::RunStream::Video, serial_);
}

std::optional<contract::StartRequest> VideoOutput::awaitStart() {
    if (!seekable_ || !control_) return std::nullopt;
    return control_->awaitStart(contract::RunStream::Video, serial_);
}

bool VideoOutput::writeToPipe(int64_t position, int field) {
    if (!scaleOnce()) return false;
    const uint8_t* frame = field < 0 ? frames_.wholeFrame() : frames_.frameFromField(field);
    if (seekable_ && !writeNote(position, 0, contract::NoteKind::Frame)) return false;
    return pipe_.write(frame, frames_.frameBytes());
}

bool VideoOutput::writeToRing(int64_t position, int field) {
    std::uint32_t slotNumber = 0;
    uint8_t* slot = ring_->nextSlot(*control_, serial_, slotNumber);
    if (!slot) return false;
    if (field >= 0) {
        if (!scaleOnce()) return false;
        frames_.frameFromField(field, slot);
    } else if (wholeSlot_) {
        // The same picture again, where the stream leaves a gap: from the slot written last,
        // which is not given out again before this one.
        std::memcpy(slot, wholeSlot_, frames_.slotBytes());
        // A picture shown at positions 5, 6 and 7 is scaled for 5, copied from that slot for 6,
        // and from 6's slot for 7.
        wholeSlot_ = slot;
    } else {
        if (!frames_.scale(*picture_, slot)) {
            platform::trace("VideoThread: a picture cannot be scaled");
            return false;
        }
        wholeSlot_ = slot;
    }
    // Sent last, so a slot is announced only once its pixels are complete.
    return writeNote(position, slotNumber, contract::NoteKind::Frame);
}

}  // namespace reeldeck
