// Seeks served by the running worker, through the real reelport and reeldeck: forward and
// back, on H.264, MPEG-2 in a transport stream, MPEG-4 part 2 and a file whose index marks
// pictures that are no key frames. No new worker starts; every frame is the frame of the run
// from the start, and the sound is the sound of a new run from the seek's time.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "import_session.h"
#include "reference_decode.h"
#include "test_support.h"

namespace {

std::int64_t positionAt(double rate, double seconds) {
    return static_cast<std::int64_t>(std::floor(rate * seconds + 0.5));
}

std::string bytesOf(const std::uint8_t* data, int size) {
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::vector<int> workerPids(int server) {
    std::vector<int> pids;
    for (const reeltest::ProcessEntry& worker : reeltest::workersOf(server)) pids.push_back(worker.pid);
    return pids;
}

struct RunningSeekCase {
    const char* file;
    std::vector<double> times;  // forward and back
};

// The frames of the run from the start, as the session's reader gives them.
std::vector<std::string> framesFromTheStart(reel::host::HostSession& session) {
    std::vector<std::string> frames;
    for (auto frame = session.readVideo(0); frame.delivered(); frame = session.readVideo(0))
        frames.push_back(bytesOf(frame.data, frame.size));
    return frames;
}

TEST(RunningSeek, EveryFrameIsTheRunFromTheStartAndNoNewWorkerStarts) {
    const RunningSeekCase cases[] = {
        {"h264_aac.mp4", {3.2, 1.0, 2.04, 0.52, 3.84, 0.0, 2.0}},
        {"mpeg2_interlaced.ts", {2.52, 0.4, 1.0, 3.28, 0.04}},
        {"mpeg4.avi", {2.94, 0.5, 1.02, 3.5, 1.96}},
        {"false_keys.avi", {5.6, 4.48, 3.2, 2.28, 2.12, 2.48}},
    };
    for (const RunningSeekCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = reeltest::fixturePath(c.file);
        std::vector<std::string> reference;
        {
            auto fromStart = reeltest::openImport(file, {0});
            ASSERT_TRUE(fromStart);
            reference = framesFromTheStart(*fromStart);
        }
        ASSERT_FALSE(reference.empty());
        auto session = reeltest::openImport(file, {0});
        ASSERT_TRUE(session);
        const double rate = session->getVideoFormat(0).format.frameRate;
        ASSERT_TRUE(session->readVideo(0).delivered());
        const std::vector<int> workers = workerPids(session->serverPid());
        ASSERT_EQ(workers.size(), 1u);
        for (double time : c.times) {
            SCOPED_TRACE("seek to " + std::to_string(time));
            ASSERT_TRUE(session->seek(time).ok());
            ASSERT_TRUE(session->createStream(0).ok());
            const std::int64_t first = positionAt(rate, time);
            for (std::int64_t frame = first; frame < first + 3; ++frame) {
                ASSERT_LT(static_cast<std::size_t>(frame), reference.size());
                auto read = session->readVideo(0);
                ASSERT_TRUE(read.delivered()) << "frame " << frame;
                EXPECT_DOUBLE_EQ(read.time, static_cast<double>(frame) / rate);
                EXPECT_TRUE(bytesOf(read.data, read.size) == reference[static_cast<std::size_t>(frame)])
                    << "frame " << frame << " is not the frame of the run from the start";
            }
            EXPECT_EQ(workerPids(session->serverPid()), workers) << "a new worker served the seek";
        }
    }
}

// The chunks after a seek of the running worker have the bytes of a new run from the seek's
// time (AAC's noise substitution and MP3's included), forward and back.
TEST(RunningSeek, SoundIsTheSoundOfANewRunFromTheSeekTime) {
    for (const char* name : {"h264_aac.mp4", "mpeg4.avi"}) {
        SCOPED_TRACE(name);
        const std::string file = reeltest::fixturePath(name);
        auto session = reeltest::openImport(file, {0, 1});
        ASSERT_TRUE(session);
        const int sampleRate = session->getAudioFormat(1).format.sampleRate;
        ASSERT_TRUE(session->readVideo(0).delivered());
        ASSERT_TRUE(session->readAudio(1).delivered());
        const std::vector<int> workers = workerPids(session->serverPid());
        for (double time : {2.6, 0.3, 1.72, 0.0, 3.1}) {
            SCOPED_TRACE("seek to " + std::to_string(time));
            auto fresh = reeltest::openImport(file, {0, 1});
            ASSERT_TRUE(fresh);
            ASSERT_TRUE(fresh->seek(time).ok());
            ASSERT_TRUE(session->seek(time).ok());
            ASSERT_TRUE(session->createStream(0).ok());
            ASSERT_TRUE(session->createStream(1).ok());
            ASSERT_TRUE(session->readVideo(0).delivered());
            const std::int64_t sample = positionAt(sampleRate, time);
            for (int chunk = 0; chunk < 3; ++chunk) {
                auto read = session->readAudio(1);
                auto expected = fresh->readAudio(1);
                ASSERT_TRUE(read.delivered() && expected.delivered()) << "chunk " << chunk;
                EXPECT_DOUBLE_EQ(read.time, static_cast<double>(sample + chunk * (sampleRate / 10)) / sampleRate);
                EXPECT_TRUE(bytesOf(read.data, read.size) == bytesOf(expected.data, expected.size))
                    << "chunk " << chunk << " is not the new run's";
            }
            EXPECT_EQ(workerPids(session->serverPid()), workers) << "a new worker served the seek";
        }
    }
}

}  // namespace
