/*
 * Feeds hand-picked stream facts to the functions that choose the frame rate, frame size, display
 * aspect ratio and duration, without opening a media file. The first three tests walk through
 * tables whose failure messages identify the case, and the last calls its function directly. All
 * checks are EXPECTs, so one wrong case does not hide the others. Rates and durations are compared
 * with the few units of rounding that EXPECT_DOUBLE_EQ allows, while sizes, ratios and flags must
 * match exactly.
 */
#include "worker/output_properties.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavutil/avutil.h>
}

namespace reeldeck {
namespace {

// `fromTimeBase` tells whether the rate was taken from the decoder's tick, and `constant` whether
// the counted frames bear the rate out. In these cases `constant` is true only where frames
// divided by duration comes close to the declared rate.
TEST(OutputProperties, FrameRate) {
    struct Case {
        const char* what;
        FrameRateFacts facts;
        double rate;
        bool fromTimeBase;
        bool constant;
    };
    // The tick is a length of time, so {1, 25} stands for 25 a second. The defaults leave the
    // average rate unknown and give the stream a 1/90000 time base, which differs from every tick
    // used with it.
    auto facts = [](int64_t frames, double duration, AVRational real, AVRational tick, AVRational average = {0, 1},
                    AVRational streamTimeBase = {1, 90000}) {
        FrameRateFacts f;
        f.frameCount = frames;
        f.duration = duration;
        f.realBaseRate = real;
        f.codecTimeBase = tick;
        f.averageRate = average;
        f.streamTimeBase = streamTimeBase;
        return f;
    };
    // Two cases traced: 101 frames in 4.04898 s are about 24.94 a second, close enough to the tick
    // for the exact 25 to be chosen. 238 frames in 20 s are 11.9 a second, too far from the
    // declared 15, so the count itself becomes the rate and is not called constant.
    const std::vector<Case> cases{
        {"NTSC container over an exact NTSC tick", facts(2997, 100.0, {30000, 1001}, {1001, 30000}), 30000.0 / 1001.0,
         true, true},
        {"frame count over duration near the tick", facts(101, 4.04898, {25, 1}, {1, 25}), 25.0, true, true},
        {"a tick that is the stream's time base is none of the decoder's",
         facts(100, 4.0, {25, 1}, {1, 25}, {25, 1}, {1, 25}), 25.0, false, true},
        {"25 pictures a second over the stream's 10 s", facts(250, 10.0, {25, 1}, {1, 50}), 25.0, false, true},
        {"24 a second with a long last picture", facts(1440, 60.095, {24, 1}, {1, 48}), 24.0, false, true},
        {"10 pictures at 30 a second", facts(10, 1.0 / 3.0, {30, 1}, {1, 60}), 30.0, false, true},
        {"a declared rate far from the count: the count", facts(238, 20.0, {15, 1}, {1, 30}), 11.9, false, false},
        {"H.264 counting fields, container at the frame rate", facts(0, 2.0, {25, 1}, {1, 50}), 25.0, false, false},
        {"H.264 counting fields, container at the field rate", facts(0, 2.0, {50, 1}, {1, 50}), 50.0, true, false},
        {"5 frames are too few to count", facts(5, 1.0, {24, 1}, {0, 1}), 24.0, false, false},
        {"6 frames are enough", facts(6, 1.0, {24, 1}, {0, 1}), 6.0, false, false},
        {"no duration: the real base rate", facts(300, 0.0, {30, 1}, {0, 1}), 30.0, false, false},
        {"a difference of exactly 1 keeps the candidate", facts(0, 0.0, {24, 1}, {1, 25}), 24.0, false, false},
        {"no tick: the candidate", facts(0, 0.0, {24, 1}, {1, 0}), 24.0, false, false},
        {"no real base rate: the average", facts(0, 0.0, {0, 0}, {0, 1}, {15, 1}), 15.0, false, false},
        {"nothing known: 25", facts(0, 0.0, {0, 0}, {0, 0}, {0, 0}), 25.0, false, false},
        {"a zero real base rate: the average", facts(0, 0.0, {0, 1}, {0, 1}, {10, 1}), 10.0, false, false},
    };
    for (const Case& c : cases) {
        const FrameRateChoice choice = chooseFrameRate(c.facts);
        EXPECT_DOUBLE_EQ(choice.rate, c.rate) << c.what;
        EXPECT_EQ(choice.fromTimeBase, c.fromTimeBase) << c.what;
        EXPECT_EQ(choice.constant, c.constant) << c.what;
    }
}

// Pictures are only made smaller, keep their shape, and lose any fraction: 1920x1088 is 8 rows too
// high, and 1920 * 1080 / 1088 = 1905.88 gives a width of 1905. Odd widths are therefore possible.
// When both sides are too large, the tighter limit decides, as for 4000x3000, where 1920 wide
// would still be 1440 high.
TEST(OutputProperties, FrameSizeFitsWithin1920By1080) {
    struct Case {
        int width, height, outWidth, outHeight;
    };
    for (const Case& c : std::vector<Case>{{1920, 1080, 1920, 1080},
                                           {720, 576, 720, 576},
                                           {1920, 1088, 1905, 1080},
                                           {3840, 2160, 1920, 1080},
                                           {2560, 1080, 1920, 810},
                                           {1000, 2000, 540, 1080},
                                           {4000, 3000, 1440, 1080},  // height from the decoded size
                                           {4000, 2000000, 2, 1080},  // products beyond 32 bits
                                           {0, 0, 0, 0}}) {
        const FrameSize size = limitFrameSize(c.width, c.height);
        EXPECT_EQ(size.width, c.outWidth) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.outHeight) << c.width << "x" << c.height;
    }
}

// The ratio is width times sample aspect to height, in lowest terms: 720 * 16 to 576 * 15 is 11520
// to 8640, or 4:3. An unknown sample aspect, with a zero on top, or a zero width gives 0:1.
TEST(OutputProperties, DisplayAspectRatio) {
    struct Case {
        int width, height;
        AVRational sampleAspect;
        int x, y;
    };
    for (const Case& c : std::vector<Case>{{720, 576, {16, 15}, 4, 3},
                                           {720, 576, {64, 45}, 16, 9},
                                           {1920, 1080, {1, 1}, 16, 9},
                                           {1920, 1088, {1, 1}, 30, 17},
                                           {352, 288, {12, 11}, 4, 3},
                                           {720, 576, {0, 1}, 0, 1},
                                           {720, 576, {0, 0}, 0, 1},
                                           {0, 576, {1, 1}, 0, 1},
                                           {1920, 1080, {1500000, 1000000}, 8, 3}}) {  // products beyond 32 bits
        const AspectRatio aspect = displayAspectRatio(c.width, c.height, c.sampleAspect);
        EXPECT_EQ(aspect.x, c.x) << c.width << "x" << c.height << " " << c.sampleAspect.num << ":"
                                 << c.sampleAspect.den;
        EXPECT_EQ(aspect.y, c.y) << c.width << "x" << c.height << " " << c.sampleAspect.num << ":"
                                 << c.sampleAspect.den;
    }
}

// The first argument is in microseconds and wins when it is known: the first call ignores the
// stream's 90000 / 90000 = 1 s. A negative value counts as unknown, so the third call gives 50 /
// 25 = 2 s from the stream. A time base of zero gives 0.
TEST(OutputProperties, DurationFallsBackToTheStreamThenZero) {
    EXPECT_DOUBLE_EQ(durationSeconds(4010022, 90000, {1, 90000}), 4.010022);
    EXPECT_DOUBLE_EQ(durationSeconds(AV_NOPTS_VALUE, 270000, {1, 90000}), 3.0);
    EXPECT_DOUBLE_EQ(durationSeconds(-1, 50, {1, 25}), 2.0);
    EXPECT_DOUBLE_EQ(durationSeconds(AV_NOPTS_VALUE, AV_NOPTS_VALUE, {1, 90000}), 0.0);
    EXPECT_DOUBLE_EQ(durationSeconds(AV_NOPTS_VALUE, 100, {0, 1}), 0.0);
}

}  // namespace
}  // namespace reeldeck
