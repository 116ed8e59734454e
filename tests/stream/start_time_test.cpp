// A run from a start time t delivers, from its first byte, what a run from the start delivers
// from frame round(t x frame rate) and from sample frame round(t x sample rate): every frame
// and every sample after that point, byte for byte. A start time past the end gives empty
// streams that close.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "reference_decode.h"
#include "stream_run.h"
#include "test_support.h"

namespace {

using namespace streamtest;

struct Reference {
    StreamFacts facts;
    std::vector<std::size_t> frameDigests;  // of FFmpeg's frames, in order
    std::string pcm;
};

std::size_t digest(const std::string& bytes) { return std::hash<std::string_view>()(bytes); }

// FFmpeg's decode of each fixture, made once for all its start times.
const Reference& referenceOf(const std::string& file) {
    static std::map<std::string, Reference> references;
    auto found = references.find(file);
    if (found != references.end()) return found->second;
    Reference reference;
    reference.facts = reportedFacts(file);
    ReferenceVideo video(file, reference.facts.width, reference.facts.height, reference.facts.frameRate, false);
    for (std::string frame; video.next(frame);) reference.frameDigests.push_back(digest(frame));
    reference.pcm = referencePcm(file, reference.facts.sampleRate);
    return references.emplace(file, std::move(reference)).first->second;
}

// Where a frame of the stream differs from FFmpeg's frame `index`.
testing::AssertionResult frameDifference(const std::string& file, const StreamFacts& facts, int64_t index,
                                         const std::string& actual) {
    ReferenceVideo video(file, facts.width, facts.height, facts.frameRate, false);
    std::string expected;
    for (int64_t i = 0; i <= index; ++i) video.next(expected);
    return sameFrame(expected, actual, facts.width, index);
}

// The fixtures' AAC uses noise substitution, whose generator no seek can restore; the same
// sound without it must come out byte for byte.
std::string aacWithoutNoiseSubstitution() {
    static reeltest::TempDir folder;
    const std::string file = folder.file("aac_without_pns.mp4");
    if (reeltest::readFile(file).empty()) {
        const reeltest::RunResult made = reeltest::runProgram(
            {REEL_FFMPEG, "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=4",
             "-f", "lavfi", "-i",
             "aevalsrc=0.4*sin(2*PI*(220+110*t)*t)|0.4*sin(2*PI*(330+165*t)*t):sample_rate=48000:duration=4",
             "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-aac_pns", "0", "-b:a", "128k", file});
        EXPECT_EQ(made.exitCode, 0);
    }
    return file;
}

struct StartCase {
    const char* file;  // a fixture, or "" for the AAC without noise substitution
    double startTime;
    bool exactAudio;   // false: the audio decoder keeps state across a seek (see alignedPcm)
};

class StartTime : public testing::TestWithParam<StartCase> {};

TEST_P(StartTime, StreamsContinueFromTheFrameAndSampleOfTheStartTime) {
    const StartCase& start = GetParam();
    const std::string file = *start.file ? reeltest::fixturePath(start.file) : aacWithoutNoiseSubstitution();
    const Reference& reference = referenceOf(file);
    const StreamFacts& facts = reference.facts;
    StreamRun run(StreamRequest{file, start.startTime});
    ASSERT_TRUE(run.connected());

    const int64_t firstFrame = std::llround(std::floor(start.startTime * facts.frameRate + 0.5));
    const int64_t frameCount = static_cast<int64_t>(reference.frameDigests.size());
    std::string frame;
    int64_t index = firstFrame;
    while (run.readVideo(frame, facts.frameBytes())) {
        ASSERT_LT(index, frameCount) << "a frame after FFmpeg's last, frame " << frameCount - 1;
        if (digest(frame) != reference.frameDigests[index]) {
            const auto same = std::find(reference.frameDigests.begin(), reference.frameDigests.end(), digest(frame));
            FAIL() << frameDifference(file, facts, index, frame).message() << ", the stream's frame "
                   << index - firstFrame << (same == reference.frameDigests.end() ? "; it is no frame of FFmpeg's"
                                                                                : "; it is FFmpeg's frame ")
                   << (same == reference.frameDigests.end() ? "" : std::to_string(same - reference.frameDigests.begin()));
        }
        ++index;
    }
    EXPECT_EQ(frame.size(), 0u) << "the video stream ends inside a frame";
    EXPECT_EQ(index, std::max(firstFrame, frameCount)) << "frames " << firstFrame << " to " << frameCount - 1
                                                       << " expected";

    const int64_t firstSample = std::llround(std::floor(start.startTime * facts.sampleRate + 0.5));
    const std::string audio = run.readAllAudio();
    if (start.exactAudio) {
        EXPECT_TRUE(samePcm(reference.pcm, audio, firstSample));
    } else {
        EXPECT_TRUE(alignedPcm(reference.pcm, audio, firstSample));
    }
    EXPECT_EQ(run.exitCode(), 0);
}

std::vector<StartCase> startCases() {
    struct File {
        const char* name;
        double middle;  // somewhere inside, off the whole seconds
        double pastEnd;
        bool exactAudio;
    };
    const File files[] = {{"h264_aac.mp4", 2.22, 5.0, false},     {"h264_longgop.mp4", 9.66, 13.0, false},
                          {"mpeg4.avi", 2.94, 5.0, true},         {"mpeg2_interlaced.ts", 3.1, 5.0, false},
                          {"mjpeg.avi", 1.7, 4.0, true},          {"dv_wide.dv", 1.38, 3.0, true},
                          {"", 2.22, 5.0, true}};
    std::vector<StartCase> cases;
    for (const File& file : files) {
        for (double time : {0.5, 1.5, 2.0, 2.5, file.middle, file.pastEnd}) {
            cases.push_back({file.name, time, file.exactAudio});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StartTime, testing::ValuesIn(startCases()),
                         [](const testing::TestParamInfo<StartCase>& info) {
                             std::string name = std::string(*info.param.file ? info.param.file : "aac_without_pns") + "_at_" +
                                                std::to_string(std::llround(info.param.startTime * 100));
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
