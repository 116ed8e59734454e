#pragma once
// Turns decoded pictures into the frames of the video pipe: each picture is turned upright
// (see picture_turn.h), tone-mapped when it is HDR (tone_mapper.h), then scaled once (bicubic)
// to BGRA at the output size by its own colour matrix and range, exactly as FFmpeg's scale
// filter converts it (colour_rules.h), and frames are read out of it either whole or built
// from one of its fields. Frames are outputWidth x outputHeight x 4 bytes, rows top to bottom,
// in the pipe with no gap, in a slot of the frame ring as contract::ringFrameLayout lays them
// out (the scaler then writes straight into the slot). Owned and used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <optional>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "contract/worker_contract.h"
#include "worker/byte_buffer.h"
#include "worker/colour_scaler.h"
#include "worker/ffmpeg_handles.h"
#include "worker/picture_turn.h"
#include "worker/tone_mapper.h"

namespace reeldeck {

class BgraFrames {
public:
    // Prepares the BGRA picture, the frame buffer and, when the decoder already knows its
    // pixel format (`sourceFormat` not AV_PIX_FMT_NONE), the scaler for decoded pictures of
    // sourceWidth x sourceHeight, which are turned by `turns` first. Empty when memory cannot
    // be had or the scaler does not accept the source.
    static std::optional<BgraFrames> create(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat,
                                            QuarterTurns turns, int outputWidth, int outputHeight);

    // Turns, tone-maps where needed and scales `picture` into the BGRA picture, or with `slot`
    // straight into that slot of the ring (contract::ringFrameLayout), which then holds the
    // whole frame; a picture of another size, pixel format or range tag gets a scaler of its
    // own. False when it cannot be turned, mapped or scaled.
    bool scale(const AVFrame& picture, uint8_t* slot = nullptr);

    // The last picture scaled into the BGRA picture as a frame. Valid until the next call on
    // this object.
    const uint8_t* wholeFrame();
    // A frame built from the rows of parity `keptParity` (0: even rows) of the last picture
    // scaled into the BGRA picture (see field_frame.h). Valid until the next call on this
    // object.
    const uint8_t* frameFromField(int keptParity);
    // The same frame, built into a slot of the ring.
    void frameFromField(int keptParity, uint8_t* slot);

    // Bytes of a frame in the pipe; of one slot of the ring, padding included.
    std::size_t frameBytes() const { return inPipe_.bytes(); }
    std::size_t slotBytes() const { return inRing_.bytes(); }

private:
    BgraFrames(QuarterTurns turns, int outputWidth, int outputHeight)
        : turner_(turns),
          outputWidth_(outputWidth),
          outputHeight_(outputHeight),
          inPipe_(reel::contract::pipeFrameLayout(outputWidth, outputHeight)),
          inRing_(reel::contract::ringFrameLayout(outputWidth, outputHeight)) {}
    int rowBytes() const { return static_cast<int>(inPipe_.rowBytes()); }
    ColourScaler::Shape outputShape() const { return {outputWidth_, outputHeight_, AV_PIX_FMT_BGRA}; }
    const AVFrame* pictureToScale(const AVFrame& picture);

    PictureTurner turner_;
    int outputWidth_;
    int outputHeight_;
    reel::contract::FrameLayout inPipe_;
    reel::contract::FrameLayout inRing_;  // also the layout of the BGRA picture
    ToneMapper toneMapper_;
    ColourScaler scaler_;
    FramePtr bgra_;
    ByteBuffer frame_;
};

}  // namespace reeldeck
