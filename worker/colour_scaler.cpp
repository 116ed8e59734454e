#include "worker/colour_scaler.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "worker/colour_rules.h"

namespace reeldeck {

namespace {

// The details a scaler has now.
struct ScalerDetails {
    int* inverseTable = nullptr;
    int* table = nullptr;
    int sourceFull = 0;
    int destinationFull = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
};

ScalerDetails detailsOf(SwsContext* scaler) {
    ScalerDetails details;
    sws_getColorspaceDetails(scaler, &details.inverseTable, &details.sourceFull, &details.table,
                             &details.destinationFull, &details.brightness, &details.contrast, &details.saturation);
    return details;
}

}  // namespace

bool ColourScaler::prepare(const Shape& in, std::optional<bool> range, const Shape& out) {
    if (scaler_ && in == in_ && range == range_ && out == out_) return true;
    details_.reset();
    scaler_.reset(sws_alloc_context());
    if (!scaler_) return false;
    SwsContext* scaler = scaler_.get();
    av_opt_set_int(scaler, "srcw", in.width, 0);
    av_opt_set_int(scaler, "srch", in.height, 0);
    av_opt_set_int(scaler, "src_format", in.format, 0);
    av_opt_set_int(scaler, "dstw", out.width, 0);
    av_opt_set_int(scaler, "dsth", out.height, 0);
    av_opt_set_int(scaler, "dst_format", out.format, 0);
    av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC, 0);
    // Scaling, not decoding, limits large pictures; slices scaled in parallel give the same
    // bytes where the output rows are padded (bgra_frames.h).
    av_opt_set_int(scaler, "threads", 0, 0);
    // The range is part of the scaler's making, as FFmpeg's scale filter makes it: above 8 bits
    // the scaler sets up its range conversion only there.
    if (range) av_opt_set_int(scaler, "src_range", *range, 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0) {
        scaler_.reset();
        return false;
    }
    in_ = in;
    out_ = out;
    range_ = range;
    return true;
}

bool ColourScaler::prepareFor(const AVFrame& picture, const Shape& out) {
    return prepare({picture.width, picture.height, static_cast<AVPixelFormat>(picture.format)},
                   fullRange(picture.color_range), out);
}

bool ColourScaler::setColourDetails(const AVFrame& picture) {
    // The scale filter hands the scaler each picture's matrix, and its range where it tells one;
    // the rest as the scaler has it. (The filter also keeps the last range a picture told for
    // later pictures that tell none; here each picture counts alone, so that a seek gives the
    // bytes of a decode from the start. FFmpeg's decoders carry the last tags they read over to
    // such pictures anyway.)
    const ScalerDetails now = detailsOf(scaler_.get());
    const ColourDetails details{scalerMatrix(picture.colorspace),
                                fullRange(picture.color_range).value_or(now.sourceFull != 0) ? 1 : 0};
    // Handing the scaler the details it already has changes nothing.
    if (details_ == details) return true;
    const int* coefficients = sws_getCoefficients(details.matrix);
    if (sws_setColorspaceDetails(scaler_.get(), coefficients, details.fullRange, coefficients, now.destinationFull,
                                 now.brightness, now.contrast, now.saturation) < 0) {
        return false;
    }
    details_ = details;
    return true;
}

bool ColourScaler::scale(const AVFrame& picture, AVFrame& into) {
    return scaler_ && setColourDetails(picture) && sws_scale_frame(scaler_.get(), &into, &picture) >= 0;
}

bool ColourScaler::writesFullRange() const { return scaler_ && detailsOf(scaler_.get()).destinationFull != 0; }

}  // namespace reeldeck
