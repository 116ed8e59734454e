// A run from the start delivers what FFmpeg itself decodes: every frame, byte for byte, and
// as many as FFmpeg decodes (B-frames and delayed pictures included); every sample, to the
// last one.

#include <gtest/gtest.h>

#include <ostream>

#include "reference_decode.h"
#include "stream_check.h"
#include "stream_run.h"
#include "test_support.h"

namespace {

using namespace reeltest;

// A false flag is a demand too: that stream must then be empty, not merely unchecked.
struct Fixture {
    const char* file;
    bool video;
    bool audio;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Fixture; without it a failure would show the parameter as raw bytes.
void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.file; }

class FromStart : public testing::TestWithParam<Fixture> {};

TEST_P(FromStart, EveryFrameAndSampleIsFFmpegsOwnDecode) {
    const Fixture& fixture = GetParam();
    const std::string file = reeltest::fixturePath(fixture.file);
    const StreamFacts facts = reportedFacts(file);
    StreamRun run(StreamRequest{file});
    ASSERT_TRUE(run.connected());

    if (fixture.video) {
        const int64_t frames = expectReferenceFrames(run, file, facts, 0);
        // Guards against a pass in which neither side had a picture to compare.
        EXPECT_GT(frames, 0);
    } else {
        EXPECT_EQ(run.readAllVideo().size(), 0u);
    }
    const std::string audio = run.readAllAudio();
    if (fixture.audio) {
        EXPECT_GT(audio.size(), 0u);
        // The reference is decoded at the sample rate the worker reported, and compared from
        // sample 0.
        EXPECT_TRUE(samePcm(referencePcm(file, facts.sampleRate), audio, 0));
    } else {
        EXPECT_EQ(audio.size(), 0u);
    }
    // Asked for only after both streams are read out, since a run whose pipes are full waits for
    // its reader.
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_EQ(run.standardOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FromStart,
                         testing::Values(Fixture{"h264_aac.mp4", true, true}, Fixture{"h264_longgop.mp4", true, true},
                                         Fixture{"mpeg4.avi", true, true}, Fixture{"mpeg2_interlaced.ts", true, true},
                                         Fixture{"h264_interlaced.ts", true, true}, Fixture{"mjpeg.avi", true, true},
                                         Fixture{"dv_wide.dv", true, true}, Fixture{"dv_normal.avi", true, true},
                                         Fixture{"h263.mov", true, false}, Fixture{"h264_1088.mp4", true, true},
                                         Fixture{"rawvideo.avi", true, false}, Fixture{"video_only.mp4", true, false},
                                         Fixture{"audio_51.m4a", false, true},
                                         Fixture{"audio_mono_11025.wav", false, true}),
                         [](const testing::TestParamInfo<Fixture>& param) {
                             // GoogleTest allows only letters, digits and underscores in a test
                             // name, and file names contain dots. The names must also differ from
                             // each other, so a file can be listed only once.
                             return reeltest::testNameOf(param.param.file);
                         });

}  // namespace
