// Seeks through the real reelport and reeldeck: what comes first after a seek is the frame
// and the sample of the decode from the start at that time, stamped with that position.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "import_session.h"
#include "reference_decode.h"
#include "test_support.h"

namespace {

std::int64_t positionAt(double rate, double seconds) { return static_cast<std::int64_t>(rate * seconds + 0.5); }

struct SeekCase {
    const char* file;
    int width, height, sampleRate;
    // Largest difference allowed for one 16-bit sample; 0 asks for equal samples.
    int pcmTolerance;
    std::vector<double> times;  // a time given twice must give the same bytes twice
};

// One session serves all seeks of a case, so each seek starts from the state the one before left
// behind, and the times jump both forward and back.
TEST(ImportSeek, FirstFrameAndChunkAfterASeekAreTheDecodeFromTheStartAtThatTime) {
    const SeekCase cases[] = {
        {"h264_aac.mp4", 320, 240, 48000, reeltest::kDecoderStateTolerance, {1.0, 2.52, 0.02, 3.28, 0.52, 2.52, 0.0}},
        {"h264_longgop.mp4", 160, 120, 48000, reeltest::kDecoderStateTolerance, {9.6, 11.0, 0.52, 9.6}},
        {"mpeg4.avi", 320, 240, 44100, 0, {1.0, 2.52, 0.52, 3.28, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string file = reeltest::fixturePath(c.file);
        std::string frames = reeltest::referenceVideo(file);
        std::string pcm = reeltest::referencePcm(file, c.sampleRate);
        // Size of one BGRA picture: 320 x 240 gives 307200 bytes, so frame 63 starts at byte 63 *
        // 307200 of the reference.
        const std::size_t frameBytes = static_cast<std::size_t>(c.width * c.height) * 4;
        auto session = reeltest::openImport(file, {0, 1});
        ASSERT_TRUE(session);

        // Frame and chunk bytes of the first seek to each time. Looking a double up by equality
        // works here because a repeated time is the same literal.
        std::map<double, std::string> firstBytes;
        for (double t : c.times) {
            SCOPED_TRACE("seek to " + std::to_string(t));
            ASSERT_TRUE(session->seek(t).ok());
            std::int64_t frameNumber = positionAt(25.0, t);
            auto frame = session->readVideo(0);
            ASSERT_TRUE(frame.delivered());
            EXPECT_DOUBLE_EQ(frame.time, static_cast<double>(frameNumber) / 25.0);
            // The whole expected frame must lie inside the reference, hence the + 1;
            // pictureDifference is given no length and could not notice a short one.
            ASSERT_LE(static_cast<std::size_t>(frameNumber + 1) * frameBytes, frames.size());
            auto want = reinterpret_cast<const std::uint8_t*>(frames.data()) +
                        static_cast<std::size_t>(frameNumber) * frameBytes;
            std::string difference = reeltest::pictureDifference(frame.data, c.width, c.height, want, c.width);
            EXPECT_TRUE(difference.empty()) << "frame " << frameNumber << ": " << difference;

            std::int64_t sampleNumber = positionAt(c.sampleRate, t);
            auto chunk = session->readAudio(1);
            ASSERT_TRUE(chunk.delivered());
            EXPECT_DOUBLE_EQ(chunk.time, static_cast<double>(sampleNumber) / c.sampleRate);
            // A chunk holds a tenth of a second: 4800 sample frames at 48000 Hz, 4410 at 44100 Hz.
            EXPECT_EQ(chunk.sampleFrames, c.sampleRate / 10);
            difference = reeltest::pcmDifference(chunk.data, chunk.size, pcm, sampleNumber, c.pcmTolerance);
            EXPECT_TRUE(difference.empty()) << "first chunk: " << difference;

            std::string bytes(reinterpret_cast<const char*>(frame.data), static_cast<std::size_t>(frame.size));
            bytes.append(reinterpret_cast<const char*>(chunk.data), static_cast<std::size_t>(chunk.size));
            // emplace leaves an existing entry alone and returns false in second, so a repeated
            // time is compared with the bytes of its first seek.
            auto earlier = firstBytes.emplace(t, bytes);
            if (!earlier.second) {
                EXPECT_TRUE(earlier.first->second == bytes) << "a second seek gave other bytes";
            }
        }

        // Past the end: the readers report the end.
        ASSERT_TRUE(session->seek(60.0).ok());
        auto frame = session->readVideo(0);
        // Reaching the end is no error: the call succeeds and its read status says that nothing
        // more comes.
        ASSERT_TRUE(frame.ok());
        EXPECT_EQ(frame.readStatus, reel::ReadNothingMore);
        auto chunk = session->readAudio(1);
        ASSERT_TRUE(chunk.ok());
        EXPECT_EQ(chunk.readStatus, reel::ReadNothingMore);
        EXPECT_EQ(session->videoIsAtEnd(0).atEnd, 1u);
        EXPECT_EQ(session->audioIsAtEnd(1).atEnd, 1u);
    }
}

// The position six decimals of `seconds` name, as the worker's -t once read them.
std::int64_t positionOfSixDecimals(double rate, double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", seconds);
    // Going through text can move a time across a rounding border: 0.0199996 s becomes "0.020000",
    // which at 25 frames per second is frame 1, while the unrounded time gives 0.49999 and so
    // frame 0.
    return positionAt(rate, std::atof(text));
}

TEST(ImportSeek, TimesNearHalfAFrameOrHalfASampleStampWhatTheWorkerDelivers) {
    const std::string file = reeltest::fixturePath("mpeg4.avi");
    const double frameRate = 25.0;
    const int sampleRate = 44100;
    // Each time lies 0.4 microseconds beside the middle between two frames, 0.02 s or 1.02 s, so
    // the frames expected are 0, 1, 25 and 26.
    std::vector<double> times = {0.0199996, 0.0200004, 1.0199996, 1.0200004};
    // Makes sure that the chosen times really tell the two ways of rounding apart; otherwise the
    // test would pass with either.
    EXPECT_NE(positionOfSixDecimals(frameRate, 0.0199996), positionAt(frameRate, 0.0199996));
    // Just below and just above half a sample frame, where six decimals fall on the other side.
    for (double side : {-1e-10, 1e-10}) {
        // Tries the middles between samples from one second on, until six decimals and the exact
        // time name different samples. The loop has no condition of its own: the assertion ends it
        // after one second's worth of samples.
        for (std::int64_t k = sampleRate;; ++k) {
            ASSERT_LT(k, 2 * sampleRate) << "no such time";
            const double t = (static_cast<double>(k) + 0.5) / sampleRate + side;
            if (positionOfSixDecimals(sampleRate, t) != positionAt(sampleRate, t)) {
                times.push_back(t);
                break;
            }
        }
    }

    const std::string frames = reeltest::referenceVideo(file);
    const std::string pcm = reeltest::referencePcm(file, sampleRate);
    const std::size_t frameBytes = 320 * 240 * 4;
    auto session = reeltest::openImport(file, {0, 1});
    ASSERT_TRUE(session);
    for (double t : times) {
        // to_string writes six decimals, so seconds would show 0.0199996 as 0.020000; in
        // microseconds it reads 19999.600000.
        SCOPED_TRACE("seek to " + std::to_string(t * 1e6) + " us");
        ASSERT_TRUE(session->seek(t).ok());
        const std::int64_t frameNumber = positionAt(frameRate, t);
        auto frame = session->readVideo(0);
        ASSERT_TRUE(frame.delivered());
        EXPECT_DOUBLE_EQ(frame.time, static_cast<double>(frameNumber) / frameRate);
        auto want =
            reinterpret_cast<const std::uint8_t*>(frames.data()) + static_cast<std::size_t>(frameNumber) * frameBytes;
        EXPECT_EQ(reeltest::pictureDifference(frame.data, 320, 240, want, 320), "") << "frame " << frameNumber;

        const std::int64_t sampleNumber = positionAt(sampleRate, t);
        auto chunk = session->readAudio(1);
        ASSERT_TRUE(chunk.delivered());
        EXPECT_DOUBLE_EQ(chunk.time, static_cast<double>(sampleNumber) / sampleRate);
        // Without a tolerance argument the default of 0 holds, so every sample must be equal.
        EXPECT_EQ(reeltest::pcmDifference(chunk.data, chunk.size, pcm, sampleNumber), "");
    }
}

}  // namespace

// What the run from the start delivers through the host, frame by frame, and all its PCM.
struct RunFromStart {
    std::vector<std::string> frames;
    std::string pcm;
    double frameRate = 0;
    int sampleRate = 0;
};

// Drains the video first and then the sound, which leaves the session at the end of both streams.
// A loop ends at any read that delivers nothing, a failed one included, so the caller has to check
// that the run holds the frames it needs.
RunFromStart readFromStart(reel::host::HostSession& session) {
    RunFromStart run;
    run.frameRate = session.getVideoFormat(0).format.frameRate;
    run.sampleRate = session.getAudioFormat(1).format.sampleRate;
    for (auto frame = session.readVideo(0); frame.delivered(); frame = session.readVideo(0))
        run.frames.emplace_back(reinterpret_cast<const char*>(frame.data), static_cast<std::size_t>(frame.size));
    for (auto chunk = session.readAudio(1); chunk.delivered(); chunk = session.readAudio(1))
        run.pcm.append(reinterpret_cast<const char*>(chunk.data), static_cast<std::size_t>(chunk.size));
    return run;
}

TEST(ImportSeek, InterlacedTransportStreamsSeekToTheFramesOfTheRunFromTheStart) {
    // Transport streams seek by searching bytes and may land after the target; their
    // pictures are made progressive by the worker, so the run from the start is the reference.
    const SeekCase cases[] = {
        {"mpeg2_interlaced.ts", 720, 576, 48000, reeltest::kDecoderStateTolerance, {0.4, 1.0, 2.52, 0.04, 3.28}},
        {"h264_interlaced.ts", 720, 576, 48000, reeltest::kDecoderStateTolerance, {0.4, 1.0, 1.52}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto session = reeltest::openImport(reeltest::fixturePath(c.file), {0, 1});
        ASSERT_TRUE(session);
        RunFromStart run = readFromStart(*session);
        ASSERT_FALSE(run.frames.empty());
        for (double t : c.times) {
            SCOPED_TRACE("seek to " + std::to_string(t));
            ASSERT_TRUE(session->seek(t).ok());
            ASSERT_TRUE(session->createStream(0).ok());
            ASSERT_TRUE(session->createStream(1).ok());
            // The rate comes from the session's own format, as the index must fit the frames that
            // this session delivered.
            std::int64_t frameNumber = positionAt(run.frameRate, t);
            ASSERT_LT(static_cast<std::size_t>(frameNumber), run.frames.size());
            auto frame = session->readVideo(0);
            // An expectation with an if, not an assertion: when the frame is missing, the sound of
            // this seek and the remaining times are still tested.
            EXPECT_TRUE(frame.delivered()) << "no frame";
            if (frame.delivered()) {
                EXPECT_DOUBLE_EQ(frame.time, static_cast<double>(frameNumber) / run.frameRate);
                // Both pictures come from the host with the same row order, so they are compared
                // directly, without the flip in pictureDifference. A different size fails as well.
                EXPECT_TRUE(
                    std::string(reinterpret_cast<const char*>(frame.data), static_cast<std::size_t>(frame.size)) ==
                    run.frames[static_cast<std::size_t>(frameNumber)])
                    << "the first frame is not frame " << frameNumber << " of the run from the start";
            }

            std::int64_t sampleNumber = positionAt(run.sampleRate, t);
            auto chunk = session->readAudio(1);
            EXPECT_TRUE(chunk.delivered()) << "no chunk";
            if (chunk.delivered()) {
                EXPECT_DOUBLE_EQ(chunk.time, static_cast<double>(sampleNumber) / run.sampleRate);
                // The reference is the session's own PCM from the first run; a chunk that reaches
                // past its end is reported as a difference too.
                EXPECT_EQ(reeltest::pcmDifference(chunk.data, chunk.size, run.pcm, sampleNumber, c.pcmTolerance), "");
            }
        }
    }
}
