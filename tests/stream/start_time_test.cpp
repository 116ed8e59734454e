// A run from a start time t delivers, from its first byte, what a run from the start delivers
// from frame round(t x frame rate) and from sample frame round(t x sample rate): every frame
// and every sample after that point, byte for byte. A start time past the end gives empty
// streams that close.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string_view>
#include <vector>

#include "reference_decode.h"
#include "stream_run.h"
#include "test_support.h"

namespace {

using namespace reeltest;

// FFmpeg's decode of a file, with its frames kept as digests.
struct Reference {
    explicit Reference(const std::string& file) : facts(reportedFacts(file)) {
        ReferenceVideo video(file, facts.width, facts.height, facts.frameRate, false);
        for (std::string frame; video.next(frame);) frameDigests.push_back(digest(frame));
        pcm = referencePcm(file, facts.sampleRate);
    }
    static std::size_t digest(const std::string& bytes) { return std::hash<std::string_view>()(bytes); }

    StreamFacts facts;
    std::vector<std::size_t> frameDigests;
    std::string pcm;
};

// Where a frame of the stream differs from FFmpeg's frame `index`, and which one it is.
std::string frameDifference(const std::string& file, const Reference& reference, int64_t index,
                            const std::string& actual) {
    ReferenceVideo video(file, reference.facts.width, reference.facts.height, reference.facts.frameRate, false);
    std::string expected;
    for (int64_t i = 0; i <= index; ++i) video.next(expected);
    std::string text = sameFrame(expected, actual, reference.facts.width, index).message();
    const auto& digests = reference.frameDigests;
    const auto same = std::find(digests.begin(), digests.end(), Reference::digest(actual));
    return text + (same == digests.end() ? "; it is no frame of FFmpeg's"
                                         : "; it is FFmpeg's frame " + std::to_string(same - digests.begin()));
}

// The fixtures' AAC uses noise substitution, whose generator no seek can restore; the same
// sound without it must come out byte for byte.
std::string aacWithoutNoiseSubstitution(const reeltest::TempDir& folder) {
    const std::string file = folder.file("aac_without_pns.mp4");
    const reeltest::RunResult made = reeltest::runProgram(
        {REEL_FFMPEG, "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=4",
         "-f", "lavfi", "-i",
         "aevalsrc=0.4*sin(2*PI*(220+110*t)*t)|0.4*sin(2*PI*(330+165*t)*t):sample_rate=48000:duration=4",
         "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-aac_pns", "0", "-b:a", "128k", file});
    EXPECT_EQ(made.exitCode, 0);
    return file;
}

void expectStreamsFrom(const std::string& file, const Reference& reference, double startTime, bool exactAudio) {
    const StreamFacts& facts = reference.facts;
    StreamRun run(StreamRequest{file, startTime});
    ASSERT_TRUE(run.connected());

    const int64_t firstFrame = static_cast<int64_t>(std::floor(startTime * facts.frameRate + 0.5));
    const int64_t frameCount = static_cast<int64_t>(reference.frameDigests.size());
    std::string frame;
    int64_t index = firstFrame;
    while (run.readVideo(frame, facts.frameBytes())) {
        ASSERT_LT(index, frameCount) << "a frame after FFmpeg's last, frame " << frameCount - 1;
        if (Reference::digest(frame) != reference.frameDigests[static_cast<std::size_t>(index)]) {
            FAIL() << frameDifference(file, reference, index, frame) << ", the stream's frame " << index - firstFrame;
        }
        ++index;
    }
    EXPECT_EQ(frame.size(), 0u) << "the video stream ends inside a frame";
    EXPECT_EQ(index, std::max(firstFrame, frameCount))
        << "frames " << firstFrame << " to " << frameCount - 1 << " expected";

    const int64_t firstSample = static_cast<int64_t>(std::floor(startTime * facts.sampleRate + 0.5));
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
    bool exactAudio;   // false: the audio decoder keeps state across a seek (see alignedPcm)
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

INSTANTIATE_TEST_SUITE_P(Fixtures, StartTime,
                         testing::Values(StartCase{"h264_aac.mp4", 2.22, 5.0, false},
                                         StartCase{"h264_longgop.mp4", 9.66, 13.0, false},
                                         StartCase{"mpeg4.avi", 2.94, 5.0, true},
                                         StartCase{"mpeg2_interlaced.ts", 3.1, 5.0, false},
                                         StartCase{"mjpeg.avi", 1.7, 4.0, true},
                                         StartCase{"dv_wide.dv", 1.38, 3.0, true},
                                         StartCase{"", 2.22, 5.0, true}),
                         [](const testing::TestParamInfo<StartCase>& param) {
                             return reeltest::testNameOf(*param.param.file ? param.param.file : "aac_without_pns");
                         });

}  // namespace
