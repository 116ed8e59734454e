#include "host/reelhost/frame_picker.h"

#include "contract/worker_contract.h"

namespace reel {
namespace tool {

namespace {

// Reading forward up to this far is no slower than a seek, which restarts the decoder at
// the key frame before its target.
constexpr double kReadAheadSeconds = 2.0;

}  // namespace

FramePicker::FramePicker(Import& import) : import_(import), frameRate_(import.video()->video.frameRate) {}

ReadResult FramePicker::frame(std::int64_t number, Frame& frame, Failure& failure) {
    // Frame numbers stay far below 2^53, so their distance is exact as a double.
    bool closeAhead = number >= next_ && static_cast<double>(number - next_) <= frameRate_ * kReadAheadSeconds;
    if (!closeAhead) {
        if (!import_.seek(static_cast<double>(number) / frameRate_, failure)) return ReadResult::Failed;
        next_ = number;
    }
    for (;;) {
        ReadResult result = import_.readVideo(frame, failure);
        if (result != ReadResult::Delivered) return result;
        std::int64_t delivered = reel::contract::positionAt(frameRate_, frame.time);
        next_ = delivered + 1;
        if (delivered >= number) return ReadResult::Delivered;
    }
}

}  // namespace tool
}  // namespace reel
