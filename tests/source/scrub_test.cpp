// Scrubbing as an editor does it, through the real reelport and reeldeck: each request a
// seek, a new reader and its frame. Whether a frame comes from the running worker, the frame
// cache or a new run, it is the frame of the decode from the start, stamped with its position.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "import_session.h"
#include "reference_decode.h"
#include "test_support.h"

namespace {

struct ScrubCase {
    const char* file;
    int width, height;
    std::vector<int> frames;  // the frames asked for, in order
};

// Every frame of the decode from the start, on the fixed timeline of `rate`.
std::vector<std::string> referenceFrames(const std::string& file, int width, int height, double rate) {
    reeltest::ReferenceVideo reference(file, width, height, rate, false);
    std::vector<std::string> frames;
    for (std::string frame; reference.next(frame);) frames.push_back(frame);
    return frames;
}

// Opens the case's file and asks for each of its frames in turn as an editor does; expects
// each to be the frame of the decode from the start, stamped frame / rate.
void expectScrubbedFrames(const ScrubCase& c) {
    SCOPED_TRACE(c.file);
    const std::string file = reeltest::fixturePath(c.file);
    auto session = reeltest::openImport(file, {0});
    ASSERT_TRUE(session);
    const double rate = session->getVideoFormat(0).format.frameRate;
    const std::vector<std::string> reference = referenceFrames(file, c.width, c.height, rate);
    for (int frame : c.frames) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_TRUE(session->seek(frame / rate).ok());
        ASSERT_TRUE(session->createStream(0).ok());
        auto read = session->readVideo(0);
        ASSERT_TRUE(read.delivered());
        EXPECT_DOUBLE_EQ(read.time, frame / rate);
        ASSERT_LT(static_cast<std::size_t>(frame), reference.size());
        EXPECT_EQ(
            reeltest::pictureDifference(
                read.data, c.width, c.height,
                reinterpret_cast<const std::uint8_t*>(reference[static_cast<std::size_t>(frame)].data()), c.width),
            "");
    }
}

// Steps of one frame forward and back, jumps of five, far jumps, across key frames (at 2 s in
// h264_aac.mp4, 10 s in h264_longgop.mp4), up to the last frame, on pictures of uneven
// width and on pictures of uneven duration.
TEST(Scrub, EveryFrameIsTheDecodeFromTheStartWhereverItComesFrom) {
    const ScrubCase cases[] = {
        {"h264_aac.mp4", 320, 240, {40, 41, 42, 47, 52, 51, 50, 49, 48, 45, 95, 99, 98, 97, 20, 21, 26, 25, 10, 9}},
        {"h264_longgop.mp4", 160, 120, {245, 246, 251, 256, 255, 250, 249, 248, 150, 149, 290, 299, 298, 5, 4}},
        {"h264_354x240.mp4", 354, 240, {30, 31, 36, 35, 34, 10, 49, 48, 47}},
        {"vfr_uneven.mp4", 160, 120, {10, 11, 16, 15, 14, 7, 8, 25, 24, 3, 2}},
    };
    for (const ScrubCase& c : cases) expectScrubbedFrames(c);
}

// A cache of three frames: the steps back evict what the steps before kept.
TEST(Scrub, ACacheOfAFewFramesEvictsAndStillDeliversTheRightFrames) {
    reeltest::Setting cache("REEL_CACHE_MB", "1");
    expectScrubbedFrames({"h264_aac.mp4", 320, 240, {60, 59, 58, 57, 56, 55, 54, 53, 70, 69, 68, 71, 45, 44, 58}});
}

// Steps forward and back within reach of the running worker, or of frames it gave, start no
// new worker. Large pictures, so that the worker waits for the frame ring instead of putting
// the whole file into it and ending.
TEST(Scrub, StepsNearTheRunningWorkerKeepIt) {
    auto session = reeltest::openImport(reeltest::fixturePath("h264_1088.mp4"), {0});
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->seek(1.0).ok());
    ASSERT_TRUE(session->createStream(0).ok());
    ASSERT_TRUE(session->readVideo(0).delivered());
    const auto workers = reeltest::workersOf(session->serverPid());
    ASSERT_EQ(workers.size(), 1u);
    for (int frame : {26, 27, 28, 27, 26, 25, 29}) {
        ASSERT_TRUE(session->seek(frame / 25.0).ok());
        ASSERT_TRUE(session->createStream(0).ok());
        ASSERT_TRUE(session->readVideo(0).delivered()) << "frame " << frame;
        auto now = reeltest::workersOf(session->serverPid());
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now[0].pid, workers[0].pid) << "frame " << frame;
    }
}

// Sound after forward steps starts at the sample of the seek time, each time, and two
// sessions that make the same requests get the same bytes.
TEST(Scrub, SoundAfterForwardStepsIsSampleExactAndRepeatable) {
    const std::string file = reeltest::fixturePath("h264_aac.mp4");
    const std::string pcm = reeltest::referencePcm(file, 48000);
    std::vector<std::string> sessions(2);
    for (std::string& bytes : sessions) {
        auto session = reeltest::openImport(file, {0, 1});
        ASSERT_TRUE(session);
        for (int frame : {25, 26, 27, 32, 37, 36, 60, 61}) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            ASSERT_TRUE(session->seek(frame / 25.0).ok());
            ASSERT_TRUE(session->createStream(0).ok());
            ASSERT_TRUE(session->createStream(1).ok());
            ASSERT_TRUE(session->readVideo(0).delivered());
            const std::int64_t sample = frame * 48000 / 25;
            for (int chunk = 0; chunk < 3; ++chunk) {
                auto read = session->readAudio(1);
                ASSERT_TRUE(read.delivered());
                EXPECT_DOUBLE_EQ(read.time, static_cast<double>(sample + 4800 * chunk) / 48000.0);
                EXPECT_EQ(reeltest::pcmDifference(read.data, read.size, pcm, sample + 4800 * chunk,
                                                  reeltest::kDecoderStateTolerance),
                          "");
                bytes.append(reinterpret_cast<const char*>(read.data), static_cast<std::size_t>(read.size));
            }
        }
    }
    EXPECT_TRUE(sessions[0] == sessions[1]) << "the same requests gave other sound";
}

}  // namespace
