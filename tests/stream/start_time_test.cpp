// A run from a start time t delivers, from its first byte, what a run from the start delivers
// from frame round(t x frame rate) and from sample frame round(t x sample rate): every frame
// and every sample after that point, byte for byte. A start time past the end gives empty
// streams that close.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "reference_decode.h"
#include "stream_check.h"
#include "stream_run.h"
#include "test_support.h"

namespace {

using namespace reeltest;

// FFmpeg's decode of a file: its frames, and its sound.
struct Reference {
    explicit Reference(const std::string& file)
        : facts(reportedFacts(file)), frames(file, facts), pcm(referencePcm(file, facts.sampleRate)) {}

    StreamFacts facts;
    ReferenceFrames frames;
    std::string pcm;
};

// The fixtures' AAC uses noise substitution, whose generator no seek can restore; the same
// sound without it must come out byte for byte.
std::string aacWithoutNoiseSubstitution(const reeltest::TempDir& folder) {
    const std::string file = folder.file("aac_without_pns.mp4");
    const reeltest::RunResult made = reeltest::runProgram(
        {REEL_FFMPEG, "-nostdin",
         "-v",        "error",
         "-f",        "lavfi",
         "-i",        "testsrc2=size=160x120:rate=25:duration=4",
         "-f",        "lavfi",
         "-i",        "aevalsrc=0.4*sin(2*PI*(220+110*t)*t)|0.4*sin(2*PI*(330+165*t)*t):sample_rate=48000:duration=4",
         "-c:v",      "libx264",
         "-preset",   "veryfast",
         "-c:a",      "aac",
         "-aac_pns",  "0",
         "-b:a",      "128k",
         file});
    EXPECT_EQ(made.exitCode, 0);
    return file;
}

// With `counted`, the run is told the start's positions as reelport counts them (-f) and a
// start time of 0, which they must win over.
void expectStreamsFrom(const std::string& file, const Reference& reference, double startTime, bool exactAudio,
                       bool counted = false) {
    const StreamFacts& facts = reference.facts;
    const int64_t firstFrame = static_cast<int64_t>(std::floor(startTime * facts.frameRate + 0.5));
    const int64_t firstSample = static_cast<int64_t>(std::floor(startTime * facts.sampleRate + 0.5));
    StreamRequest request{file, counted ? 0.0 : startTime};
    if (counted) request.positions = reel::contract::StartPositions{firstFrame, firstSample};
    StreamRun run(request);
    ASSERT_TRUE(run.connected());

    const auto frameCount = static_cast<int64_t>(reference.frames.count());
    EXPECT_EQ(reference.frames.expectFrom(run, firstFrame), std::max<int64_t>(frameCount - firstFrame, 0));

    const std::string audio = run.readAllAudio();
    if (exactAudio) {
        EXPECT_TRUE(samePcm(reference.pcm, audio, firstSample));
    } else {
        EXPECT_TRUE(alignedPcm(reference.pcm, audio, firstSample));
    }
    EXPECT_EQ(run.exitCode(), 0);
}

struct StartCase {
    const char* file;  // a fixture, or "" for the AAC without noise substitution
    double middle;     // a start time inside, off the whole seconds
    double pastEnd;
    bool exactAudio;  // false: the audio decoder keeps state across a seek (see alignedPcm)
};

void PrintTo(const StartCase& start, std::ostream* out) { *out << (*start.file ? start.file : "aac_without_pns"); }

class StartTime : public testing::TestWithParam<StartCase> {};

TEST_P(StartTime, StreamsContinueFromTheFrameAndSampleOfTheStartTime) {
    const StartCase& start = GetParam();
    reeltest::TempDir folder;
    const std::string file = *start.file ? reeltest::fixturePath(start.file) : aacWithoutNoiseSubstitution(folder);
    const Reference reference(file);
    for (double time : {0.04, 0.5, 1.5, 2.0, 2.5, start.middle, start.pastEnd}) {
        SCOPED_TRACE("start time " + std::to_string(time));
        expectStreamsFrom(file, reference, time, start.exactAudio);
    }
}

// reelport counts the positions of a start time once and tells the worker, which then starts
// there without counting them again.
TEST(StartPositions, TheWorkerStartsWhereReelportCounted) {
    const std::string file = reeltest::fixturePath("mpeg4.avi");
    const Reference reference(file);
    for (double time : {0.04, 2.94}) {
        SCOPED_TRACE("start time " + std::to_string(time));
        expectStreamsFrom(file, reference, time, true, true);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StartTime,
                         testing::Values(StartCase{"h264_aac.mp4", 2.22, 5.0, false},
                                         StartCase{"h264_longgop.mp4", 9.66, 13.0, false},
                                         StartCase{"mpeg4.avi", 2.94, 5.0, true},
                                         StartCase{"mpeg2_interlaced.ts", 3.1, 5.0, false},
                                         StartCase{"mjpeg.avi", 1.7, 4.0, true},
                                         StartCase{"dv_wide.dv", 1.38, 3.0, true}, StartCase{"", 2.22, 5.0, true}),
                         [](const testing::TestParamInfo<StartCase>& param) {
                             return reeltest::testNameOf(*param.param.file ? param.param.file : "aac_without_pns");
                         });

}  // namespace
