// Where pictures land on the fixed-rate video stream: the same bytes on every run whatever the
// picture's width, a constant-rate stream at its own rate with every picture once, and pictures
// at uneven times placed as FFmpeg's fps filter places them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "reference_decode.h"
#include "stream_check.h"
#include "stream_run.h"
#include "test_support.h"

namespace {

using namespace reeltest;
using reeltest::fixturePath;

TEST(PictureWidths, EveryRunGivesFFmpegsFramesWhateverTheWidth) {
    // FFmpeg's converters write past the end of rows not a multiple of 16 pixels wide.
    for (const char* name : {"h264_360x288.mp4", "h264_354x240.mp4", "vp8_347x199.webm"}) {
        SCOPED_TRACE(name);
        const std::string file = fixturePath(name);
        const StreamFacts facts = reportedFacts(file);
        const ReferenceFrames reference(file, facts);
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            StreamRun fromStart(StreamRequest{file});
            ASSERT_TRUE(fromStart.connected());
            EXPECT_EQ(reference.expectFrom(fromStart, 0), 50);
            EXPECT_EQ(fromStart.exitCode(), 0);
        }
        StreamRun fromOneSecond(StreamRequest{file, 1.0});
        ASSERT_TRUE(fromOneSecond.connected());
        EXPECT_EQ(reference.expectFrom(fromOneSecond, 25), 25);
    }
}

// ffprobe's entries of one section of a file, by key.
std::map<std::string, std::string> probed(const std::string& file, const std::string& streams,
                                          const std::string& entries) {
    const reeltest::RunResult run = reeltest::runProgram({REEL_FFPROBE, "-v", "error", "-select_streams", streams,
                                                          "-show_entries", entries, "-of", "default=nw=1", file});
    return reeltest::keyValueLines(run.output);
}

double rationalValue(const std::string& text) {
    const std::size_t slash = text.find('/');
    return std::atof(text.substr(0, slash).c_str()) / std::atof(text.substr(slash + 1).c_str());
}

TEST(ConstantRate, EveryPictureOnceAtTheStreamsOwnRate) {
    // The container's duration differs from the pictures' in each: it covers the longer
    // audio, ends with the shorter video, holds a last picture 3.28 frames long, or is
    // rounded up to the millisecond.
    for (const char* name : {"cfr_audio_longer.mov", "cfr_video_longer.mov", "cfr_long_last.mp4",
                             "cfr_ten_pictures.mp4", "h264_aac.mp4", "mpeg4.avi", "mjpeg.avi"}) {
        SCOPED_TRACE(name);
        const std::string file = fixturePath(name);
        const StreamFacts facts = reportedFacts(file);
        const auto stream = probed(file, "v:0", "stream=r_frame_rate,nb_frames");
        EXPECT_DOUBLE_EQ(facts.frameRate, rationalValue(stream.at("r_frame_rate")));
        EXPECT_NEAR(facts.duration, std::atof(probed(file, "v:0", "format=duration").at("duration").c_str()), 1e-6);

        StreamRun run(StreamRequest{file});
        ASSERT_TRUE(run.connected());
        // The pictures one after another as FFmpeg decodes them, with no fixed timeline.
        EXPECT_EQ(expectReferenceFrames(run, file, facts, 0, ReferenceTiming::AsDecoded),
                  std::atoi(stream.at("nb_frames").c_str()));
        EXPECT_EQ(run.exitCode(), 0);
    }
}

TEST(VariableRate, PicturesAtUnevenTimesAreWhereTheFpsFilterPutsThem) {
    // 26 pictures over 1.71 s: gaps, pairs that share a frame time, and a last picture that
    // lasts eight frames.
    const std::string file = fixturePath("vfr_uneven.mp4");
    const StreamFacts facts = reportedFacts(file);
    EXPECT_NEAR(facts.frameRate, 26 / 1.71, 1e-6);

    const ReferenceFrames reference(file, facts);
    ASSERT_EQ(reference.count(), 26u);
    EXPECT_TRUE(reference.sameFrames(18, 25)) << "the last picture lasts eight frames";

    for (double start : {0.0, 0.2, 0.3, 0.75, 1.3, 1.6}) {
        SCOPED_TRACE("start time " + std::to_string(start));
        StreamRun run(StreamRequest{file, start});
        ASSERT_TRUE(run.connected());
        const int64_t first = static_cast<int64_t>(start * facts.frameRate + 0.5);
        EXPECT_EQ(reference.expectFrom(run, first), 26 - first);
        EXPECT_EQ(run.exitCode(), 0);
    }
}

}  // namespace
