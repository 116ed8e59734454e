#include "worker/bgra_frames.h"

#include <utility>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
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
        !frames.prepareScaler(sourceWidth, sourceHeight, frames.turner_.turnedFormat(sourceFormat))) {
        return std::nullopt;
    }
    return frames;
}

bool BgraFrames::prepareScaler(int width, int height, AVPixelFormat format, std::optional<bool> range) {
    if (scaler_ && width == sourceWidth_ && height == sourceHeight_ && format == sourceFormat_ &&
        scalerRange_ == range) {
        return true;
    }
    details_.reset();
    scaler_.reset(sws_alloc_context());
    if (!scaler_) return false;
    SwsContext* scaler = scaler_.get();
    av_opt_set_int(scaler, "srcw", width, 0);
    av_opt_set_int(scaler, "srch", height, 0);
    av_opt_set_int(scaler, "src_format", format, 0);
    av_opt_set_int(scaler, "dstw", outputWidth_, 0);
    av_opt_set_int(scaler, "dsth", outputHeight_, 0);
    av_opt_set_int(scaler, "dst_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC, 0);
    // Scaling, not decoding, limits large pictures; slices scaled in parallel give the same
    // bytes, as the rows are padded.
    av_opt_set_int(scaler, "threads", 0, 0);
    // The range is part of the scaler's making, as FFmpeg's scale filter makes it: above 8 bits
    // the scaler sets up its range conversion only there.
    if (range) av_opt_set_int(scaler, "src_range", *range, 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0) {
        scaler_.reset();
        return false;
    }
    sourceWidth_ = width;
    sourceHeight_ = height;
    sourceFormat_ = format;
    scalerRange_ = range;
    return true;
}

bool BgraFrames::setColourDetails(const AVFrame& picture) {
    // What FFmpeg's scale filter does with each picture (its input matrix "auto", its input
    // range unset): the picture's own matrix, its range where it tells one, else the range the
    // scaler takes for its pixel format; the rest as the scaler has it. (The filter keeps the
    // last range a picture told for later pictures that tell none; here each picture counts
    // alone, so that a seek gives the bytes of a decode from the start. FFmpeg's decoders carry
    // the last tags they read over to such pictures anyway.)
    int* inverseTable = nullptr;
    int* table = nullptr;
    int sourceFull = 0;
    int destinationFull = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    sws_getColorspaceDetails(scaler_.get(), &inverseTable, &sourceFull, &table, &destinationFull, &brightness,
                             &contrast, &saturation);
    const ColourDetails details{scalerMatrix(picture.colorspace),
                                fullRange(picture.color_range).value_or(sourceFull != 0) ? 1 : 0};
    // Handing the scaler the details it already has changes nothing.
    if (details_ == details) return true;
    const int* coefficients = sws_getCoefficients(details.matrix);
    if (sws_setColorspaceDetails(scaler_.get(), coefficients, details.fullRange, coefficients, destinationFull,
                                 brightness, contrast, saturation) < 0) {
        return false;
    }
    details_ = details;
    return true;
}

const AVFrame* BgraFrames::pictureToScale(const AVFrame& picture) {
    const AVFrame* upright = turner_.turn(picture);
    if (!upright || colourPath(upright->color_trc) == ColourPath::Scale) return upright;
    return toneMapper_.map(*upright);
}

bool BgraFrames::scale(const AVFrame& picture, uint8_t* slot) {
    const AVFrame* upright = pictureToScale(picture);
    if (!upright) return false;
    if (!prepareScaler(upright->width, upright->height, static_cast<AVPixelFormat>(upright->format),
                       fullRange(upright->color_range)) ||
        !setColourDetails(*upright)) {
        return false;
    }
    if (!slot) return sws_scale_frame(scaler_.get(), bgra_.get(), upright) >= 0;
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
    return sws_scale_frame(scaler_.get(), into.get(), upright) >= 0;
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
