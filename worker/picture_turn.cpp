#include "worker/picture_turn.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace reeldeck {

namespace {

// Whether FFmpeg's transpose filter (one or three turns) or its hflip and vflip filters (two
// turns) take pictures of `format` as they are.
bool turnsAsItIs(AVPixelFormat format, QuarterTurns turns) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    constexpr uint64_t kUnturnable = AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL;
    if (!desc || (desc->flags & kUnturnable)) return false;
    if (desc->log2_chroma_w == desc->log2_chroma_h) return true;
    // Mirroring keeps rows and columns apart, so chroma subsampled one way only is fine where
    // it has planes of its own.
    return !swapsSides(turns) && desc->comp[0].plane != desc->comp[1].plane;
}

// Where the sample at (x, y) of a turned plane comes from in the plane before the turn.
template <int Step>
void turnPlane(const uint8_t* in, std::ptrdiff_t inStride, int inWidth, int inHeight, uint8_t* out,
               std::ptrdiff_t outStride, int outWidth, int outHeight, QuarterTurns turns, int step = Step) {
    for (int y = 0; y < outHeight; ++y) {
        uint8_t* row = out + y * outStride;
        for (int x = 0; x < outWidth; ++x) {
            int fromX = inWidth - 1 - x;
            int fromY = inHeight - 1 - y;
            if (turns == QuarterTurns::One) {
                fromX = y;
                fromY = inHeight - 1 - x;
            } else if (turns == QuarterTurns::Three) {
                fromX = inWidth - 1 - y;
                fromY = x;
            }
            std::memcpy(row + x * step, in + fromY * inStride + fromX * step,
                        static_cast<std::size_t>(Step ? Step : step));
        }
    }
}

void turnPlaneOfStep(int step, const uint8_t* in, std::ptrdiff_t inStride, int inWidth, int inHeight, uint8_t* out,
                     std::ptrdiff_t outStride, int outWidth, int outHeight, QuarterTurns turns) {
    // Sizes the compiler knows make each sample one move.
    switch (step) {
        case 1:
            return turnPlane<1>(in, inStride, inWidth, inHeight, out, outStride, outWidth, outHeight, turns);
        case 2:
            return turnPlane<2>(in, inStride, inWidth, inHeight, out, outStride, outWidth, outHeight, turns);
        case 4:
            return turnPlane<4>(in, inStride, inWidth, inHeight, out, outStride, outWidth, outHeight, turns);
        default:
            return turnPlane<0>(in, inStride, inWidth, inHeight, out, outStride, outWidth, outHeight, turns, step);
    }
}

// A frame of the given size and format, made anew unless `frame` already is one.
bool ensureFrame(FramePtr& frame, int width, int height, AVPixelFormat format) {
    if (frame && frame->width == width && frame->height == height && frame->format == format) return true;
    frame.reset(av_frame_alloc());
    if (!frame) return false;
    frame->width = width;
    frame->height = height;
    frame->format = format;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        frame.reset();
        return false;
    }
    return true;
}

}  // namespace

QuarterTurns turnsForDisplayMatrix(const int32_t* matrix) {
    if (!matrix) return QuarterTurns::None;
    // The matrix turns counterclockwise; the ffmpeg tool rounds to whole degrees first.
    double degrees = -std::round(av_display_rotation_get(matrix));
    if (std::isnan(degrees)) return QuarterTurns::None;
    degrees -= 360.0 * std::floor(degrees / 360.0 + 0.9 / 360.0);
    for (int turns = 1; turns <= 3; ++turns) {
        if (std::fabs(degrees - 90.0 * turns) < 1.0) return static_cast<QuarterTurns>(turns);
    }
    return QuarterTurns::None;
}

AVPixelFormat PictureTurner::turnedFormat(AVPixelFormat format) const {
    if (turns_ == QuarterTurns::None || turnsAsItIs(format, turns_)) return format;
    // The format FFmpeg's filter graph would convert to: the best of those the filters take.
    const AVPixFmtDescriptor* source = av_pix_fmt_desc_get(format);
    const int hasAlpha = source && source->nb_components % 2 == 0;
    AVPixelFormat best = AV_PIX_FMT_NONE;
    for (const AVPixFmtDescriptor* desc = av_pix_fmt_desc_next(nullptr); desc; desc = av_pix_fmt_desc_next(desc)) {
        const AVPixelFormat candidate = av_pix_fmt_desc_get_id(desc);
        if (!turnsAsItIs(candidate, turns_) || !sws_isSupportedOutput(candidate) || !sws_isSupportedInput(candidate)) {
            continue;
        }
        best = av_find_best_pix_fmt_of_2(best, candidate, format, hasAlpha, nullptr);
    }
    return best;
}

const AVFrame* PictureTurner::convert(const AVFrame& picture, AVPixelFormat format) {
    if (format == AV_PIX_FMT_NONE || !ensureFrame(converted_, picture.width, picture.height, format) ||
        !converter_.prepareFor(picture, {picture.width, picture.height, format}) ||
        !converter_.scale(picture, *converted_)) {
        return nullptr;
    }
    // Tagged as FFmpeg's scale filter tags what it converts, so that the turned picture is
    // converted on as the ffmpeg tool converts it.
    av_frame_copy_props(converted_.get(), &picture);
    converted_->color_range = converter_.writesFullRange() ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    return converted_.get();
}

const AVFrame* PictureTurner::turn(const AVFrame& picture) {
    if (turns_ == QuarterTurns::None) return &picture;
    const auto pictureFormat = static_cast<AVPixelFormat>(picture.format);
    const AVFrame* source = &picture;
    if (!turnsAsItIs(pictureFormat, turns_)) {
        source = convert(picture, turnedFormat(pictureFormat));
        if (!source) return nullptr;
    }
    const auto format = static_cast<AVPixelFormat>(source->format);
    const int width = swapsSides(turns_) ? source->height : source->width;
    const int height = swapsSides(turns_) ? source->width : source->height;
    if (!ensureFrame(turned_, width, height, format)) return nullptr;

    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    int steps[4];
    av_image_fill_max_pixsteps(steps, nullptr, desc);
    for (int plane = 0; plane < av_pix_fmt_count_planes(format); ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        const int across = chroma ? desc->log2_chroma_w : 0;
        const int down = chroma ? desc->log2_chroma_h : 0;
        turnPlaneOfStep(steps[plane], source->data[plane], source->linesize[plane],
                        AV_CEIL_RSHIFT(source->width, across), AV_CEIL_RSHIFT(source->height, down),
                        turned_->data[plane], turned_->linesize[plane], AV_CEIL_RSHIFT(width, across),
                        AV_CEIL_RSHIFT(height, down), turns_);
    }
    av_frame_copy_props(turned_.get(), source);
    return turned_.get();
}

}  // namespace reeldeck
