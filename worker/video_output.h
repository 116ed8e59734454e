#pragma once
// Where the video thread's frames go: into the video pipe, or, when reelport handed over a
// frame ring, into its slots, with a note in the video pipe for each (contract/
// worker_contract.h). A picture is scaled once for all the frames that show it; in the ring a
// whole frame is scaled straight into its slot. Owned and used by the video thread.

#include <cstddef>
#include <cstdint>
#include <optional>

extern "C" {
#include <libavutil/frame.h>
}

#include "worker/bgra_frames.h"
#include "worker/pipe_output.h"
#include "worker/ring_slots.h"

namespace reeldeck {

class VideoOutput {
public:
    VideoOutput(BgraFrames frames, PipeOutput pipe, std::optional<RingSlots> ring)
        : frames_(std::move(frames)), pipe_(std::move(pipe)), ring_(std::move(ring)) {}

    // Takes `picture`, which must stay unchanged while its frames are written, as the one the
    // next frames show.
    void show(const AVFrame& picture);
    // Writes the frame at `position` of the timeline: the whole picture (`field` -1), or the
    // frame built from its rows of parity `field` (0 or 1). False when the stream must end:
    // the reader has gone, or the picture cannot be scaled.
    bool write(int64_t position, int field);
    // Tells reelport, where the frames go into the ring, that the picture at `timestamp` is
    // marked as a key frame but is no restart point. False when the reader has gone.
    bool reportFalseRestart(int64_t timestamp);
    // Ends the stream for the reader.
    void close() { pipe_.close(); }

    int64_t framesWritten() const { return framesWritten_; }

private:
    bool scaleOnce();
    bool writeToPipe(int field);
    bool writeToRing(int64_t position, int field);

    BgraFrames frames_;
    PipeOutput pipe_;
    std::optional<RingSlots> ring_;
    const AVFrame* picture_ = nullptr;
    bool scaled_ = false;                 // picture_ is in frames_' own BGRA picture
    const uint8_t* wholeSlot_ = nullptr;  // the latest slot that holds picture_ whole
    int64_t framesWritten_ = 0;
};

}  // namespace reeldeck
