#pragma once
// A bicubic scaler that converts each picture by its own colour tags, as FFmpeg's scale filter
// does with its input matrix "auto" and its ranges unset: the picture's matrix (colour_rules.h),
// its range where it tells one, else the range the scaler takes for its pixel format. So its
// bytes are those of `ffmpeg -vf scale`. Owned and used by one thread at a time.

#include <optional>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "worker/ffmpeg_handles.h"

namespace reeldeck {

class ColourScaler {
public:
    struct Shape {
        int width = 0;
        int height = 0;
        AVPixelFormat format = AV_PIX_FMT_NONE;
        bool operator==(const Shape& other) const {
            return width == other.width && height == other.height && format == other.format;
        }
    };

    // Makes the scaler from pictures of shape `in` whose range tag says `range` (none:
    // untagged) to pictures of shape `out`, unless it has one for them. False when the scaler
    // does not take them.
    bool prepare(const Shape& in, std::optional<bool> range, const Shape& out);
    // prepare() for `picture`.
    bool prepareFor(const AVFrame& picture, const Shape& out);

    // Scales `picture`, which prepareFor() has been called for, into `into` (of the output
    // shape, its buffers allocated). False when it cannot.
    bool scale(const AVFrame& picture, AVFrame& into);

    // Whether what it writes is full range (for output formats that have ranges).
    bool writesFullRange() const;

private:
    bool setColourDetails(const AVFrame& picture);

    ScalerPtr scaler_;  // for the shapes and range below
    Shape in_;
    Shape out_;
    std::optional<bool> range_;
    // The matrix (SWS_CS_*) and source range last handed to the scaler; empty for a new scaler.
    struct ColourDetails {
        int matrix = 0;
        int fullRange = 0;
        bool operator==(const ColourDetails& other) const {
            return matrix == other.matrix && fullRange == other.fullRange;
        }
    };
    std::optional<ColourDetails> details_;
};

}  // namespace reeldeck
