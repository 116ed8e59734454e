// Sound and picture of one file on one clock: both are counted from the file's start, and a
// stream that starts later is preceded by its first picture or by silence, from the start and
// after any seek, as the ffmpeg tool gives them when it maps both streams.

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

struct LateStart {
    const char* file;
    bool audioLate;  // else the video starts late
    double seconds;
};

void PrintTo(const LateStart& late, std::ostream* out) { *out << late.file; }

// Sample frames of silence at the start of `pcm`.
int64_t leadingSilence(const std::string& pcm) {
    const std::size_t first = pcm.find_first_not_of('\0');
    return static_cast<int64_t>(first == std::string::npos ? pcm.size() : first) / 4;
}

class OneClock : public testing::TestWithParam<LateStart> {};

TEST_P(OneClock, StreamsThatStartApartKeepTheirOffsetFromTheStartAndAfterSeeks) {
    const LateStart& late = GetParam();
    const std::string file = reeltest::fixturePath(late.file);
    const StreamFacts facts = reportedFacts(file);
    const std::string pcm = referencePcm(file, facts.sampleRate);
    const ReferenceFrames frames(file, facts);

    // The fixture's offset is in FFmpeg's decode: silence first, or the first picture repeated.
    if (late.audioLate) {
        EXPECT_GT(leadingSilence(pcm), static_cast<int64_t>((late.seconds - 0.03) * facts.sampleRate));
    } else {
        EXPECT_TRUE(frames.sameFrames(0, static_cast<std::size_t>(late.seconds * facts.frameRate) - 2))
            << "the first picture does not fill the time before it";
    }

    for (double start : {0.0, 0.3, 1.2, 2.2}) {
        SCOPED_TRACE("start time " + std::to_string(start));
        StreamRun run(StreamRequest{file, start});
        ASSERT_TRUE(run.connected());
        const int64_t firstFrame = static_cast<int64_t>(std::floor(start * facts.frameRate + 0.5));
        EXPECT_GT(frames.expectFrom(run, firstFrame), 0);
        const int64_t firstSample = static_cast<int64_t>(std::floor(start * facts.sampleRate + 0.5));
        EXPECT_TRUE(samePcm(pcm, run.readAllAudio(), firstSample));
        EXPECT_EQ(run.exitCode(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, OneClock,
    testing::Values(LateStart{"late_audio_0.1.ts", true, 0.1}, LateStart{"late_audio_0.5.ts", true, 0.5},
                    LateStart{"late_audio_2.ts", true, 2.0}, LateStart{"late_video_0.5.ts", false, 0.5},
                    LateStart{"late_audio_0.1.mp4", true, 0.1}, LateStart{"late_audio_0.5.mp4", true, 0.5},
                    LateStart{"late_audio_2.mp4", true, 2.0}, LateStart{"late_video_0.5.mp4", false, 0.5},
                    LateStart{"late_audio_0.1.mkv", true, 0.1}, LateStart{"late_audio_0.5.mkv", true, 0.5},
                    LateStart{"late_audio_2.mkv", true, 2.0}, LateStart{"late_video_0.5.mkv", false, 0.5}),
    [](const testing::TestParamInfo<LateStart>& param) { return reeltest::testNameOf(param.param.file); });

struct Turned {
    const char* file;
    int width, height;  // upright, within 1920 x 1080
};

void PrintTo(const Turned& turned, std::ostream* out) { *out << turned.file; }

class TurnedPictures : public testing::TestWithParam<Turned> {};

TEST_P(TurnedPictures, ArriveUprightAsTheFFmpegToolTurnsThem) {
    const Turned& turned = GetParam();
    const std::string file = reeltest::fixturePath(turned.file);
    const StreamFacts facts = reportedFacts(file);
    EXPECT_EQ(facts.width, turned.width);
    EXPECT_EQ(facts.height, turned.height);
    const ReferenceFrames frames(file, facts);
    for (double start : {0.0, 0.2}) {
        SCOPED_TRACE("start time " + std::to_string(start));
        StreamRun run(StreamRequest{file, start});
        ASSERT_TRUE(run.connected());
        EXPECT_GT(frames.expectFrom(run, static_cast<int64_t>(start * facts.frameRate + 0.5)), 0);
        EXPECT_EQ(run.exitCode(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TurnedPictures,
                         testing::Values(Turned{"rotate_90.mp4", 180, 320}, Turned{"rotate_180.mp4", 320, 180},
                                         Turned{"rotate_270.mp4", 180, 320},
                                         // 1080 x 1920 upright, then within 1080 rows.
                                         Turned{"portrait_1080x1920.mp4", 607, 1080}),
                         [](const testing::TestParamInfo<Turned>& param) {
                             return reeltest::testNameOf(param.param.file);
                         });

}  // namespace
