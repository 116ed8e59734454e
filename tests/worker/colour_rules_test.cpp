/*
 * Checks how colour tags and a pixel format decide the way a picture is converted to RGB. A table
 * feeds chooseConversion and compares the path, matrix, range and description it gives. Two
 * smaller tests cover what those choices rest on: that matrices folded together have equal
 * coefficients in the scaler, and how range tags and pixel formats tell full range from limited.
 */
#include "worker/colour_rules.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace reeldeck {
namespace {

TEST(ColourRules, Conversion) {
    // One row of the table: the tags and format go in, and path, matrix, fullRange and description
    // are expected out. The what text only labels a failure. Tags left out of a row keep the
    // defaults of ColourTags, so {AVCOL_SPC_FCC} sets the matrix and leaves range and transfer
    // untagged.
    struct Case {
        const char* what;
        ColourTags tags;
        AVPixelFormat format;
        ColourPath path;
        int matrix;
        bool fullRange;
        const char* description;
    };
    constexpr AVPixelFormat yuv = AV_PIX_FMT_YUV420P;
    constexpr AVPixelFormat yuv10 = AV_PIX_FMT_YUV420P10LE;
    // The rows pin down an order of precedence. An explicit range tag beats the format, so
    // YUVJ420P tagged MPEG is limited while untagged YUVJ422P is full. A PQ or HLG transfer beats
    // both matrix and range: those rows expect BT.709 limited although their tags say BT.2020, and
    // HLG does so even when tagged JPEG. The BT.2020 10-bit and 12-bit transfers do not trigger
    // tone mapping and stay on the Scale path.
    const std::vector<Case> cases{
        {"untagged: today's conversion", {}, yuv, ColourPath::Scale, SWS_CS_ITU601, false, "BT.601 limited"},
        {"BT.470BG limited",
         {AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG},
         yuv,
         ColourPath::Scale,
         SWS_CS_ITU601,
         false,
         "BT.601 limited"},
        {"SMPTE 170M full",
         {AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG},
         yuv,
         ColourPath::Scale,
         SWS_CS_ITU601,
         true,
         "BT.601 full"},
        {"BT.709 limited",
         {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_TRC_BT709},
         yuv,
         ColourPath::Scale,
         SWS_CS_ITU709,
         false,
         "BT.709 limited"},
        {"BT.709 full",
         {AVCOL_SPC_BT709, AVCOL_RANGE_JPEG},
         yuv,
         ColourPath::Scale,
         SWS_CS_ITU709,
         true,
         "BT.709 full"},
        {"FCC", {AVCOL_SPC_FCC}, yuv, ColourPath::Scale, SWS_CS_FCC, false, "FCC limited"},
        {"SMPTE 240M", {AVCOL_SPC_SMPTE240M}, yuv, ColourPath::Scale, SWS_CS_SMPTE240M, false, "SMPTE 240M limited"},
        {"BT.2020 non-constant, 10 bits",
         {AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AVCOL_TRC_BT2020_10},
         yuv10,
         ColourPath::Scale,
         SWS_CS_BT2020,
         false,
         "BT.2020 limited"},
        {"BT.2020 full",
         {AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_JPEG},
         yuv10,
         ColourPath::Scale,
         SWS_CS_BT2020,
         true,
         "BT.2020 full"},
        {"BT.2020 constant luminance as the scale filter takes it",
         {AVCOL_SPC_BT2020_CL},
         yuv10,
         ColourPath::Scale,
         SWS_CS_BT2020,
         false,
         "BT.2020 limited"},
        {"YCgCo falls back to BT.601",
         {AVCOL_SPC_YCGCO},
         yuv,
         ColourPath::Scale,
         SWS_CS_ITU601,
         false,
         "BT.601 limited"},
        {"ICtCp falls back to BT.601",
         {AVCOL_SPC_ICTCP},
         yuv,
         ColourPath::Scale,
         SWS_CS_ITU601,
         false,
         "BT.601 limited"},
        {"a JPEG format is full range untagged",
         {},
         AV_PIX_FMT_YUVJ422P,
         ColourPath::Scale,
         SWS_CS_ITU601,
         true,
         "BT.601 full"},
        {"a JPEG format tagged limited is limited",
         {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
         AV_PIX_FMT_YUVJ420P,
         ColourPath::Scale,
         SWS_CS_ITU709,
         false,
         "BT.709 limited"},
        {"grey is full range untagged", {}, AV_PIX_FMT_GRAY8, ColourPath::Scale, SWS_CS_ITU601, true, "BT.601 full"},
        {"PQ",
         {AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AVCOL_TRC_SMPTE2084},
         yuv10,
         ColourPath::ToneMapFromPq,
         SWS_CS_ITU709,
         false,
         "tone-mapped from PQ"},
        {"HLG, even tagged full",
         {AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_JPEG, AVCOL_TRC_ARIB_STD_B67},
         yuv10,
         ColourPath::ToneMapFromHlg,
         SWS_CS_ITU709,
         false,
         "tone-mapped from HLG"},
        {"BT.2020 12-bit transfer is SDR",
         {AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AVCOL_TRC_BT2020_12},
         yuv10,
         ColourPath::Scale,
         SWS_CS_BT2020,
         false,
         "BT.2020 limited"},
    };
    // The checks are EXPECT, so one wrong field does not hide the other fields or the later rows.
    for (const Case& c : cases) {
        const Conversion conversion = chooseConversion(c.tags, c.format);
        EXPECT_EQ(conversion.path, c.path) << c.what;
        EXPECT_EQ(conversion.matrix, c.matrix) << c.what;
        EXPECT_EQ(conversion.fullRange, c.fullRange) << c.what;
        EXPECT_EQ(describeConversion(conversion), c.description) << c.what;
    }
}

// The scaler's tables hold the same coefficients for every matrix the rules fold into BT.601,
// so handing it SWS_CS_ITU601 for them is what the scale filter does with their own numbers.
TEST(ColourRules, FoldedMatricesHaveBt601Coefficients) {
    // sws_getCoefficients returns a pointer to four ints inside the scaler's own tables. The
    // vectors below copy those four so that values are compared, not addresses.
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    for (AVColorSpace matrix : {AVCOL_SPC_UNSPECIFIED, AVCOL_SPC_RESERVED, AVCOL_SPC_BT470BG, AVCOL_SPC_SMPTE170M}) {
        EXPECT_EQ(scalerMatrix(matrix), SWS_CS_ITU601) << matrix;
        // The AVColorSpace number is passed directly as the scaler's index. AVCOL_SPC_SMPTE170M is
        // 6 and SWS_CS_ITU601 is 5, so this compares two table entries that must agree for the
        // folding to change no colours.
        const int* own = sws_getCoefficients(matrix);
        EXPECT_EQ(std::vector<int>(own, own + 4), std::vector<int>(bt601, bt601 + 4)) << matrix;
    }
    const int* bt2020 = sws_getCoefficients(SWS_CS_BT2020);
    // Constant luminance has its own number, 10 against 9 for SWS_CS_BT2020, and the same four
    // coefficients. That is why the table above expects SWS_CS_BT2020 for it.
    const int* constantLuminance = sws_getCoefficients(AVCOL_SPC_BT2020_CL);
    EXPECT_EQ(std::vector<int>(constantLuminance, constantLuminance + 4), std::vector<int>(bt2020, bt2020 + 4));
}

// fullRange answers from the tag alone and returns nothing when the tag is unspecified, which is
// distinct from false: the format can then decide. fullRangeFormat is that second source, true
// here for grey and the YUVJ formats, and false for ordinary YUV, palette and BGRA.
TEST(ColourRules, RangeTags) {
    EXPECT_EQ(fullRange(AVCOL_RANGE_JPEG), std::optional<bool>(true));
    EXPECT_EQ(fullRange(AVCOL_RANGE_MPEG), std::optional<bool>(false));
    EXPECT_EQ(fullRange(AVCOL_RANGE_UNSPECIFIED), std::nullopt);
    EXPECT_FALSE(fullRangeFormat(AV_PIX_FMT_YUV420P10LE));
    EXPECT_FALSE(fullRangeFormat(AV_PIX_FMT_PAL8));
    EXPECT_FALSE(fullRangeFormat(AV_PIX_FMT_BGRA));
    EXPECT_TRUE(fullRangeFormat(AV_PIX_FMT_GRAY10LE));
    EXPECT_TRUE(fullRangeFormat(AV_PIX_FMT_YUVJ444P));
}

}  // namespace
}  // namespace reeldeck
