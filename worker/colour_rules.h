#pragma once
// How a picture's colours become BGRA: from its colour tags (matrix, range, transfer) the way it
// is converted, and the words that tell a host what the import does. FFmpeg's scale filter is
// the measure: the scaler gets the matrix and range it would give it, so that an SDR picture
// comes out byte for byte as `ffmpeg -vf scale` converts it. Pure functions of their
// arguments; callable from any thread.

#include <optional>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace reeldeck {

// What a picture goes through before the BGRA scaler.
enum class ColourPath {
    Scale,           // nothing: the scaler converts it with its own matrix and range
    ToneMapFromPq,   // SMPTE ST 2084 transfer: tone-mapped to BT.709 SDR first
    ToneMapFromHlg,  // ARIB STD-B67 transfer: likewise
};

// The colour tags of a picture, or of a stream as its decoder knows them.
struct ColourTags {
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
};

// The path for pictures of `transfer`.
ColourPath colourPath(AVColorTransferCharacteristic transfer);

// The scaler's matrix (SWS_CS_*) for pictures of `matrix`, as the scale filter picks it: BT.709,
// FCC, SMPTE 240M and BT.2020 (constant luminance taken as non-constant) are their own; every
// other matrix, untagged included, is BT.601.
int scalerMatrix(AVColorSpace matrix);

// Whether `range` says full (true) or limited (false) range; empty when it says nothing, where
// the scaler keeps the range it has.
std::optional<bool> fullRange(AVColorRange range);

// Whether the scaler takes pictures of `format` as full range unless told otherwise: the JPEG
// formats (yuvj*) and grey.
bool fullRangeFormat(AVPixelFormat format);

// How pictures with `tags` in `format` are converted: the path, and the matrix (SWS_CS_*) and
// range of what reaches the scaler (after tone mapping: BT.709, limited).
struct Conversion {
    ColourPath path = ColourPath::Scale;
    int matrix = 0;
    bool fullRange = false;
};
Conversion chooseConversion(const ColourTags& tags, AVPixelFormat format);

// What a host is told of `conversion`: "BT.709 limited", "BT.601 full", "tone-mapped from PQ", ...
std::string describeConversion(const Conversion& conversion);

}  // namespace reeldeck
