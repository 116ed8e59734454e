#pragma once
// Frames by their number: frame n is the one reelport stamps n / frameRate, the frame that
// shows at that time (contract::positionAt gives the number of a time). Reads forward when the wanted frame lies a
// little ahead of the current position, and seeks otherwise (reelport's seeks are exact, so both ways deliver the same
// frame).

#include <cstdint>

#include "host/reelhost/import.h"

namespace reel {
namespace tool {

class FramePicker {
public:
    // `import` must have a video stream and outlive the picker.
    explicit FramePicker(Import& import);

    // Frame `number` into `frame`; End when the stream ends before it.
    ReadResult frame(std::int64_t number, Frame& frame, Failure& failure);

private:
    Import& import_;
    double frameRate_;
    std::int64_t next_ = 0;  // the number of the frame the next read delivers
};

}  // namespace tool
}  // namespace reel
