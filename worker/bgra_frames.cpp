#include "worker/bgra_frames.h"

#include <utility>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "worker/colour_rules.h"
#include "worker/field_frame.h"

namespace reeldeck {

std::optional<BgraFrames> BgraFrames::create(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat,
                                             QuarterTurns turns, int outputWidth, int outputHeight) {
    if (outputWidth <= 0 || outputHeight <= 0) return std::nullopt;
    BgraFrames frames(turns, outputWidth, outputHeight);
    frames.bgra_.reset(av_frame_alloc());
    if (!frames.bgra_) return std::nullopt;
    frames.bgra_->format = AV_PIX_FMT_BGRA;
    frames.bgra_->width = outputWidth;
    frames.bgra_->height = outputHeight;
    // FFmpeg's SIMD converters write whole blocks of pixels (16 in FFmpeg 5.1), past the end
    // of a row whose width is not a multiple of the block. Rows packed without a gap would take
    // that spill into the next row's first pixels, which a slice scaled on another thread may
    // already have written: the bytes would change from run to run. Rows padded to a multiple
    // of 64 pixels keep every spill inside their own row; they are packed into the frame
    // buffer where the padding is not zero.
    frames.bgra_->linesize[0] = static_cast<int>(frames.inRing_.stride);
    if (av_frame_get_buffer(frames.bgra_.get(), 0) < 0) return std::nullopt;
    if (!frames.frame_.reserve(frames.frameBytes())) return std::nullopt;
    if (swapsSides(turns)) std::swap(sourceWidth, sourceHeight);
    if (sourceFormat != AV_PIX_FMT_NONE &&
        !frames.scaler_.prepare({sourceWidth, sourceHeight, frames.turner_.turnedFormat(sourceFormat)}, std::nullopt,
                                frames.outputShape())) {
        return std::nullopt;
    }
    return frames;
}

const AVFrame* BgraFrames::pictureToScale(const AVFrame& picture) {
    const AVFrame* upright = turner_.turn(picture);
    if (!upright || colourPath(upright->color_trc) == ColourPath::Scale) return upright;
    return toneMapper_.map(*upright);
}

bool BgraFrames::scale(const AVFrame& picture, uint8_t* slot) {
    const AVFrame* upright = pictureToScale(picture);
    if (!upright || !scaler_.prepareFor(*upright, outputShape())) return false;
    if (!slot) return scaler_.scale(*upright, *bgra_);
    // The slot as a picture of the same layout as bgra_: the scaler writes nothing else.
    FramePtr into(av_frame_alloc());
    if (!into) return false;
    into->buf[0] = av_buffer_create(
        slot, slotBytes(), [](void*, uint8_t*) {}, nullptr, 0);
    if (!into->buf[0]) return false;
    into->data[0] = slot;
    into->linesize[0] = bgra_->linesize[0];
    into->format = AV_PIX_FMT_BGRA;
    into->width = outputWidth_;
    into->height = outputHeight_;
    return scaler_.scale(*upright, *into);
}

const uint8_t* BgraFrames::wholeFrame() {
    if (bgra_->linesize[0] == rowBytes()) return bgra_->data[0];
    av_image_copy_plane(frame_.data(), rowBytes(), bgra_->data[0], bgra_->linesize[0], rowBytes(), outputHeight_);
    return frame_.data();
}

const uint8_t* BgraFrames::frameFromField(int keptParity) {
    buildFrameFromField(bgra_->data[0], bgra_->linesize[0], rowBytes(), outputHeight_, keptParity, frame_.data(),
                        rowBytes());
    return frame_.data();
}

void BgraFrames::frameFromField(int keptParity, uint8_t* slot) {
    buildFrameFromField(bgra_->data[0], bgra_->linesize[0], rowBytes(), outputHeight_, keptParity, slot,
                        bgra_->linesize[0]);
}

}  // namespace reeldeck
