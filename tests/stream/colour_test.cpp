// Every picture is converted by its own colour matrix and range, byte for byte as FFmpeg's
// scale filter converts it, and HDR pictures are tone-mapped with the documented chain, byte
// for byte as the ffmpeg tool runs it; from the start and after a seek.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "reference_decode.h"
#include "stream_check.h"
#include "stream_run.h"
#include "test_support.h"

namespace {

using namespace reeltest;

struct ColourCase {
    const char* file;
    double seekTo;        // a start time inside, off the key frames
    const char* filters;  // what the ffmpeg tool runs before its scale: "" for none
};

void PrintTo(const ColourCase& colourCase, std::ostream* out) { *out << colourCase.file; }

class Colours : public testing::TestWithParam<ColourCase> {};

TEST_P(Colours, AreFFmpegsOwnFromTheStartAndAfterASeek) {
    const ColourCase& c = GetParam();
    const std::string file = fixturePath(c.file);
    const StreamFacts facts = reportedFacts(file);
    // Each picture once: the fixtures have constant rates. (The ffmpeg tool starts its filters
    // afresh where the pixel format changes, as it does from BT.709 limited to the full-range
    // JPEG format of BT.601 full, and its fps filter would then start over.)
    const ReferenceFrames reference(file, facts, ReferenceTiming::AsDecoded, c.filters);
    ASSERT_GT(reference.count(), 0u);

    for (const double start : {0.0, c.seekTo}) {
        SCOPED_TRACE("from " + std::to_string(start) + " s");
        const auto first = static_cast<int64_t>(std::floor(start * facts.frameRate + 0.5));
        StreamRun run(StreamRequest{file, start});
        ASSERT_TRUE(run.connected());
        EXPECT_EQ(reference.expectFrom(run, first), static_cast<int64_t>(reference.count()) - first);
        run.readAllAudio();
        EXPECT_EQ(run.exitCode(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Colours,
                         testing::Values(
                             // Untagged: BT.601 limited, as before.
                             ColourCase{"h264_aac.mp4", 1.3, ""}, ColourCase{"colour_bt709_tv.mp4", 0.5, ""},
                             ColourCase{"colour_bt709_pc_355x200.mp4", 0.5, ""},
                             ColourCase{"colour_yuvj420p.avi", 0.5, ""},
                             ColourCase{"colour_yuvj422p_321x240.avi", 0.5, ""},
                             ColourCase{"colour_bt2020_10bit.mp4", 0.5, ""},
                             ColourCase{"colour_10bit_pc_323x180.mp4", 0.5, ""},
                             // Scaled down to 1920 x 1080.
                             ColourCase{"colour_bt709_2560x1440.mp4", 0.12, ""},
                             // 4:2:2 is converted before it is turned, keeping its tags as FFmpeg's filters keep them.
                             ColourCase{"colour_turned_422p10_pc.mp4", 0.2, ""},
                             // BT.709 limited, BT.601 full, BT.709 limited; the seek lands in the second part.
                             ColourCase{"colour_changing.ts", 0.7, ""}, ColourCase{"colour_pq.mp4", 0.3, kToneMapChain},
                             ColourCase{"colour_hlg.mp4", 0.3, kToneMapChain},
                             ColourCase{"colour_pq_321x181.webm", 0.3, kToneMapChainWholeChroma}),
                         [](const testing::TestParamInfo<ColourCase>& param) { return testNameOf(param.param.file); });

}  // namespace
