#pragma once
// Where the video thread's frames go: into the video pipe, or, when reelport handed over a
// frame ring, into its slots, with a note in the video pipe for each (contract/
// worker_contract.h). In a run that can be sought, frames in the pipe get a note each too, and
// the output comes in segments: a Segment note before the first frame of each start, KeyFrame
// notes for the key frames the decode passes, an End note after a segment's last frame. A
// picture is scaled once for all the frames that show it; in the ring a whole frame is scaled
// straight into its slot. Owned and used by the video thread.

#include <cstddef>
#include <cstdint>
#include <optional>

extern "C" {
#include <libavutil/frame.h>
}

#include "contract/worker_contract.h"
#include "worker/bgra_frames.h"
#include "worker/pipe_output.h"
#include "worker/ring_slots.h"
#include "worker/run_control.h"

namespace reeldeck {

class VideoOutput {
public:
    // `control` reads what reelport sends back on the pipe; it is needed (and must outlive the
    // output) with a ring or when the run can be sought (`seekable`), and unused otherwise.
    VideoOutput(BgraFrames frames, PipeOutput pipe, std::optional<RingSlots> ring, RunControl* control, bool seekable)
        : frames_(std::move(frames)),
          pipe_(std::move(pipe)),
          ring_(std::move(ring)),
          control_(control),
          seekable_(seekable) {}

    bool seekable() const { return seekable_; }

    // Takes `picture`, which must stay unchanged while its frames are written, as the one the
    // next frames show.
    void show(const AVFrame& picture);
    // Writes the frame at `position` of the timeline: the whole picture (`field` -1), or the
    // frame built from its rows of parity `field` (0 or 1). False when the stream must end
    // (the reader has gone, or the picture cannot be scaled) or a newer start waits.
    bool write(int64_t position, int field);
    // Tells reelport, where frames carry notes, that the picture at `timestamp` is marked as a
    // key frame but is no restart point. False when the reader has gone.
    bool reportFalseRestart(int64_t timestamp);

    // The current segment has given its last frame: an End note where frames carry notes.
    // False when the reader has gone.
    bool endSegment();
    // In a run that can be sought (each does nothing otherwise; false when the reader has gone):
    // the segment of start `serial` begins, its decode from the frame at `restart`;
    bool beginSegment(std::uint32_t serial, int64_t restart);
    // the picture of the frame at `position` is a key frame;
    bool reportKeyFrame(int64_t position);
    // the key frames reported so far name every key frame up to the frame at `position`;
    bool reportIndexed(int64_t position);
    // the start `serial` cannot be taken.
    bool refuse(std::uint32_t serial);
    // A start of the video newer than the current segment's, where one waits.
    std::optional<reel::contract::StartRequest> newerStart() const;
    // Waits for a start newer than the current segment's; none once reelport has gone.
    std::optional<reel::contract::StartRequest> awaitStart();

    // Ends the stream for the reader where frames go without notes: the pipe closes. Where
    // they carry notes, endSegment() has said so, and the pipe stays open for the run's
    // control, which reads it until the process ends.
    void finish();

    int64_t framesWritten() const { return framesWritten_; }

private:
    bool notes() const { return ring_ || seekable_; }
    bool writeNote(int64_t position, std::uint32_t slot, reel::contract::NoteKind kind);
    bool scaleOnce();
    bool writeToPipe(int64_t position, int field);
    bool writeToRing(int64_t position, int field);

    BgraFrames frames_;
    PipeOutput pipe_;
    std::optional<RingSlots> ring_;
    RunControl* control_;
    bool seekable_;
    std::uint32_t serial_ = 0;  // of the current segment
    const AVFrame* picture_ = nullptr;
    bool scaled_ = false;                 // picture_ is in frames_' own BGRA picture
    const uint8_t* wholeSlot_ = nullptr;  // the latest slot that holds picture_ whole
    int64_t framesWritten_ = 0;
};

}  // namespace reeldeck
