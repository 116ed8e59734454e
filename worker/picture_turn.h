#pragma once
// Turning decoded pictures upright, as the ffmpeg tool turns a picture whose stream carries a
// display matrix: its transpose, hflip and vflip filters only move samples, so a picture turned
// here scales to the bytes of FFmpeg's own output.

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "worker/colour_scaler.h"
#include "worker/ffmpeg_handles.h"

namespace reeldeck {

// Clockwise quarter turns that show a picture upright.
enum class QuarterTurns { None = 0, One = 1, Two = 2, Three = 3 };

// The turn a stream's display matrix asks for (null: none). An angle within a degree of a
// quarter turn is that turn, as the ffmpeg tool takes it; any other angle is ignored, and so is
// a mirror image. Pure; callable from any thread.
QuarterTurns turnsForDisplayMatrix(const int32_t* matrix);

// True for one and three turns, which swap width and height.
inline bool swapsSides(QuarterTurns turns) { return turns == QuarterTurns::One || turns == QuarterTurns::Three; }

// Turns pictures. A picture whose pixel format FFmpeg's filters cannot turn as it is (packed
// 4:2:2, palettes, chroma subsampled differently across and down) is first converted, as the
// ffmpeg tool converts it (colour_scaler.h), to the format nearest to it that they can. A
// turned picture keeps the colour tags of the picture. Owned and used by one thread at a time.
class PictureTurner {
public:
    explicit PictureTurner(QuarterTurns turns) : turns_(turns) {}

    QuarterTurns turns() const { return turns_; }

    // `picture` turned, or `picture` itself for no turn; null when memory or a converter
    // cannot be had. Valid until the next call.
    const AVFrame* turn(const AVFrame& picture);

    // The pixel format of the pictures turn() gives for pictures of `format`.
    AVPixelFormat turnedFormat(AVPixelFormat format) const;

private:
    const AVFrame* convert(const AVFrame& picture, AVPixelFormat format);

    QuarterTurns turns_;
    ColourScaler converter_;
    FramePtr converted_;
    FramePtr turned_;
};

}  // namespace reeldeck
