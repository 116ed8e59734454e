#include "worker/colour_rules.h"

#include <cstdint>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace reeldeck {

ColourPath colourPath(AVColorTransferCharacteristic transfer) {
    switch (transfer) {
        case AVCOL_TRC_SMPTE2084:
            return ColourPath::ToneMapFromPq;
        case AVCOL_TRC_ARIB_STD_B67:
            return ColourPath::ToneMapFromHlg;
        default:
            return ColourPath::Scale;
    }
}

int scalerMatrix(AVColorSpace matrix) {
    // The scale filter hands the scaler the coefficients of the frame's own matrix where the
    // scaler has them, and BT.601's for the rest (RGB, YCgCo, ICtCp, ...); the scaler's
    // tables hold BT.601's values for unspecified, reserved, BT.470BG and SMPTE 170M alike.
    switch (matrix) {
        case AVCOL_SPC_BT709:
            return SWS_CS_ITU709;
        case AVCOL_SPC_FCC:
            return SWS_CS_FCC;
        case AVCOL_SPC_SMPTE240M:
            return SWS_CS_SMPTE240M;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return SWS_CS_BT2020;
        default:
            return SWS_CS_ITU601;
    }
}

std::optional<bool> fullRange(AVColorRange range) {
    switch (range) {
        case AVCOL_RANGE_JPEG:
            return true;
        case AVCOL_RANGE_MPEG:
            return false;
        default:
            return std::nullopt;
    }
}

bool fullRangeFormat(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ411P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
            return true;
        default:
            break;
    }
    // Grey, with or without alpha: one colour component that is not a palette.
    constexpr uint64_t kNotGrey = AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_HWACCEL;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    return desc && desc->nb_components <= 2 && !(desc->flags & kNotGrey);
}

Conversion chooseConversion(const ColourTags& tags, AVPixelFormat format) {
    Conversion conversion;
    conversion.path = colourPath(tags.transfer);
    if (conversion.path != ColourPath::Scale) {
        // The tone-mapping chain ends in BT.709, limited range.
        conversion.matrix = SWS_CS_ITU709;
        conversion.fullRange = false;
        return conversion;
    }
    conversion.matrix = scalerMatrix(tags.matrix);
    conversion.fullRange = fullRange(tags.range).value_or(fullRangeFormat(format));
    return conversion;
}

std::string describeConversion(const Conversion& conversion) {
    switch (conversion.path) {
        case ColourPath::ToneMapFromPq:
            return "tone-mapped from PQ";
        case ColourPath::ToneMapFromHlg:
            return "tone-mapped from HLG";
        case ColourPath::Scale:
            break;
    }
    const char* matrix = "BT.601";
    switch (conversion.matrix) {
        case SWS_CS_ITU709:
            matrix = "BT.709";
            break;
        case SWS_CS_FCC:
            matrix = "FCC";
            break;
        case SWS_CS_SMPTE240M:
            matrix = "SMPTE 240M";
            break;
        case SWS_CS_BT2020:
            matrix = "BT.2020";
            break;
        default:
            break;
    }
    return std::string(matrix) + (conversion.fullRange ? " full" : " limited");
}

}  // namespace reeldeck
