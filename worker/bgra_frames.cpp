#include "worker/bgra_frames.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "worker/field_frame.h"

namespace reeldeck {

std::optional<BgraFrames> BgraFrames::create(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat,
                                             int outputWidth, int outputHeight) {
    if (outputWidth <= 0 || outputHeight <= 0) return std::nullopt;
    BgraFrames frames(outputWidth, outputHeight);
    frames.bgra_.reset(av_frame_alloc());
    if (!frames.bgra_) return std::nullopt;
    frames.bgra_->format = AV_PIX_FMT_BGRA;
    frames.bgra_->width = outputWidth;
    frames.bgra_->height = outputHeight;
    // FFmpeg's own row alignment, as its tools scale into, so that the scaler takes the
    // same code paths; rows are packed into the frame buffer where the stride differs.
    if (av_frame_get_buffer(frames.bgra_.get(), 0) < 0) return std::nullopt;
    if (!frames.frame_.reserve(frames.frameBytes())) return std::nullopt;
    if (sourceFormat != AV_PIX_FMT_NONE && !frames.prepareScaler(sourceWidth, sourceHeight, sourceFormat)) {
        return std::nullopt;
    }
    return frames;
}

bool BgraFrames::prepareScaler(int width, int height, AVPixelFormat format) {
    scaler_.reset(sws_getCachedContext(scaler_.release(), width, height, format, outputWidth_, outputHeight_,
                                       AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    return static_cast<bool>(scaler_);
}

bool BgraFrames::scale(const AVFrame& picture) {
    if (!prepareScaler(picture.width, picture.height, static_cast<AVPixelFormat>(picture.format))) return false;
    const int rows = sws_scale(scaler_.get(), picture.data, picture.linesize, 0, picture.height, bgra_->data,
                               bgra_->linesize);
    return rows == outputHeight_;
}

const uint8_t* BgraFrames::wholeFrame() {
    if (bgra_->linesize[0] == rowBytes()) return bgra_->data[0];
    av_image_copy_plane(frame_.data(), rowBytes(), bgra_->data[0], bgra_->linesize[0], rowBytes(), outputHeight_);
    return frame_.data();
}

const uint8_t* BgraFrames::frameFromField(int keptParity) {
    buildFrameFromField(bgra_->data[0], bgra_->linesize[0], rowBytes(), outputHeight_, keptParity, frame_.data());
    return frame_.data();
}

}  // namespace reeldeck
