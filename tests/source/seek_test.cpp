// Seeks through the real reelport and reeldeck: what comes first after a seek is the frame
// and the sample of the decode from the start at that time, stamped with that position.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "import_session.h"
#include "reference_decode.h"
#include "test_support.h"

namespace {

std::int64_t positionAt(double rate, double seconds) { return static_cast<std::int64_t>(rate * seconds + 0.5); }

struct SeekCase {
    const char* file;
    int width, height, sampleRate;
    int pcmTolerance;
    std::vector<double> times;  // a time given twice must give the same bytes twice
};

TEST(ImportSeek, FirstFrameAndChunkAfterASeekAreTheDecodeFromTheStartAtThatTime) {
    const SeekCase cases[] = {
        {"h264_aac.mp4", 320, 240, 48000, reeltest::NoiseSubstitutionTolerance,
         {1.0, 2.52, 0.02, 3.28, 0.52, 2.52, 0.0}},
        {"h264_longgop.mp4", 160, 120, 48000, reeltest::NoiseSubstitutionTolerance, {9.6, 11.0, 0.52, 9.6}},
        {"mpeg4.avi", 320, 240, 44100, 0, {1.0, 2.52, 0.52, 3.28, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string file = reeltest::fixturePath(c.file);
        std::string frames = reeltest::referenceVideo(file);
        std::string pcm = reeltest::referencePcm(file, c.sampleRate);
        const std::size_t frameBytes = static_cast<std::size_t>(c.width) * c.height * 4;
        auto session = reeltest::openImport(file, {0, 1});
        ASSERT_TRUE(session);

        std::map<double, std::string> firstBytes;
        for (double t : c.times) {
            SCOPED_TRACE("seek to " + std::to_string(t));
            ASSERT_TRUE(session->seek(t).ok());
            std::int64_t frameNumber = positionAt(25.0, t);
            auto frame = session->readVideo(0);
            ASSERT_TRUE(frame.delivered());
            EXPECT_DOUBLE_EQ(frame.time, frameNumber / 25.0);
            ASSERT_LE(static_cast<std::size_t>(frameNumber + 1) * frameBytes, frames.size());
            auto want = reinterpret_cast<const std::uint8_t*>(frames.data()) + frameNumber * frameBytes;
            std::string difference = reeltest::pictureDifference(frame.data, c.width, c.height, want, c.width);
            EXPECT_TRUE(difference.empty()) << "frame " << frameNumber << ": " << difference;

            std::int64_t sampleNumber = positionAt(c.sampleRate, t);
            auto chunk = session->readAudio(1);
            ASSERT_TRUE(chunk.delivered());
            EXPECT_DOUBLE_EQ(chunk.time, static_cast<double>(sampleNumber) / c.sampleRate);
            EXPECT_EQ(chunk.sampleFrames, c.sampleRate / 10);
            difference = reeltest::pcmDifference(chunk.data, chunk.size, pcm, sampleNumber, c.pcmTolerance);
            EXPECT_TRUE(difference.empty()) << "first chunk: " << difference;

            std::string bytes(reinterpret_cast<const char*>(frame.data), frame.size);
            bytes.append(reinterpret_cast<const char*>(chunk.data), chunk.size);
            auto earlier = firstBytes.emplace(t, bytes);
            if (!earlier.second) {
                EXPECT_TRUE(earlier.first->second == bytes) << "a second seek gave other bytes";
            }
        }

        // Past the end: the readers report the end.
        ASSERT_TRUE(session->seek(60.0).ok());
        auto frame = session->readVideo(0);
        ASSERT_TRUE(frame.ok());
        EXPECT_EQ(frame.readStatus, reel::ReadNothingMore);
        auto chunk = session->readAudio(1);
        ASSERT_TRUE(chunk.ok());
        EXPECT_EQ(chunk.readStatus, reel::ReadNothingMore);
        EXPECT_EQ(session->videoIsAtEnd(0).atEnd, 1u);
        EXPECT_EQ(session->audioIsAtEnd(1).atEnd, 1u);
    }
}

}  // namespace
