// Faults met end to end: a worker that dies, a file that goes away, a worker program that
// is missing, many seeks, and processes that try to read another run's pipes.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "import_session.h"
#include "platform/named_pipe.h"
#include "reference_decode.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using reel::host::HostSession;

const int FrameBytes = 320 * 240 * 4;

// Expects the first frame and chunk after a seek to `t` (whole frames and samples) on
// fresh readers to be FFmpeg's decode from the start at that time.
void expectFreshReadersAt(HostSession& session, double t, const std::string& frames, const std::string& pcm) {
    ASSERT_TRUE(session.createStream(0).ok());
    ASSERT_TRUE(session.createStream(1).ok());
    auto frame = session.readVideo(0);
    ASSERT_TRUE(frame.delivered());
    int frameNumber = static_cast<int>(t * 25);
    EXPECT_DOUBLE_EQ(frame.time, t);
    auto want = reinterpret_cast<const std::uint8_t*>(frames.data()) + frameNumber * FrameBytes;
    EXPECT_EQ(reeltest::pictureDifference(frame.data, 320, 240, want, 320), "") << "frame " << frameNumber;
    auto chunk = session.readAudio(1);
    ASSERT_TRUE(chunk.delivered());
    EXPECT_DOUBLE_EQ(chunk.time, t);
    EXPECT_EQ(reeltest::pcmDifference(chunk.data, chunk.size, pcm, static_cast<std::int64_t>(t * 48000),
                                      reeltest::kDecoderStateTolerance),
              "");
}

// The one live worker of reelport `pid`, or -1.
int workerOf(int pid) {
    auto children = reeltest::workersOf(pid);
    if (children.size() != 1 || children[0].state == 'Z') return -1;
    return children[0].pid;
}

TEST(ImportFaults, AWorkerKilledInTheMiddleEndsTheReadsAndALaterSeekWorks) {
    std::string file = reeltest::fixturePath("h264_aac.mp4");
    std::string frames = reeltest::referenceVideo(file);
    std::string pcm = reeltest::referencePcm(file, 48000);
    auto session = reeltest::openImport(file, {0, 1});
    ASSERT_TRUE(session);
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(session->readVideo(0).delivered());
    ASSERT_TRUE(session->readAudio(1).delivered());

    int worker = workerOf(session->serverPid());
    ASSERT_GT(worker, 0);
    ASSERT_EQ(kill(worker, SIGKILL), 0);
    // What the pipes still held may come first, whole and right; then the end.
    for (int k = 5;; ++k) {
        auto frame = session->readVideo(0);
        ASSERT_TRUE(frame.ok());
        if (!frame.delivered()) break;
        ASSERT_LT(k, 100);
        auto want = reinterpret_cast<const std::uint8_t*>(frames.data()) + k * FrameBytes;
        ASSERT_EQ(reeltest::pictureDifference(frame.data, 320, 240, want, 320), "") << "frame " << k;
    }
    EXPECT_EQ(session->videoIsAtEnd(0).atEnd, 1u);
    for (std::int64_t sampleFrame = 4800;;) {
        auto chunk = session->readAudio(1);
        ASSERT_TRUE(chunk.ok());
        if (!chunk.delivered()) break;
        ASSERT_EQ(reeltest::pcmDifference(chunk.data, chunk.size, pcm, sampleFrame), "");
        sampleFrame += chunk.sampleFrames;
    }
    EXPECT_EQ(session->audioIsAtEnd(1).atEnd, 1u);

    EXPECT_TRUE(session->getSourceInfo().ok());
    ASSERT_TRUE(session->seek(1.0).ok());
    expectFreshReadersAt(*session, 1.0, frames, pcm);
    // The killed worker has been reaped; only the new run's worker is left.
    EXPECT_GT(workerOf(session->serverPid()), 0);
}

TEST(ImportFaults, AFileRemovedBeforeASeekEndsTheReadsUntilASeekFindsItAgain) {
    reeltest::TempDir folder;
    std::string file = folder.file("clip with blanks.mp4");
    fs::copy_file(reeltest::fixturePath("h264_aac.mp4"), file);
    auto session = reeltest::openImport(file, {0, 1});
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->readVideo(0).delivered());

    fs::rename(file, file + ".away");
    ASSERT_TRUE(session->seek(1.0).ok());
    EXPECT_EQ(session->readVideo(0).readStatus, reel::ReadNothingMore);
    EXPECT_EQ(session->readAudio(1).readStatus, reel::ReadNothingMore);
    EXPECT_TRUE(reeltest::workersOf(session->serverPid()).empty());
    EXPECT_EQ(reeltest::pipeSocketsOf(session->serverPid()), 0);

    fs::rename(file + ".away", file);
    ASSERT_TRUE(session->seek(2.0).ok());
    expectFreshReadersAt(*session, 2.0, reeltest::referenceVideo(file), reeltest::referencePcm(file, 48000));
}

TEST(ImportFaults, WithoutReeldeckOpeningIsRefusedAtOnce) {
    reeltest::TempDir folder;
    reel::host::SessionOptions options;
    options.serverPath = folder.file("reelport");
    fs::copy_file(reeltest::programPath("reelport"), options.serverPath);
    std::string error;
    auto session = HostSession::start(options, &error);
    ASSERT_TRUE(session) << error;
    auto opened = session->openSource(reeltest::fixturePath("h264_aac.mp4"));
    ASSERT_TRUE(opened.answered());
    EXPECT_EQ(opened.status, reel::kStatusRefused);
    EXPECT_TRUE(session->getSourceInfo().ok());  // still serving
    EXPECT_TRUE(reeltest::childrenOf(session->serverPid()).empty());
}

TEST(ImportFaults, SeeksLeaveOneWorkerAndOneRunsPipes) {
    auto session = reeltest::openImport(reeltest::fixturePath("h264_aac.mp4"), {0, 1});
    ASSERT_TRUE(session);
    int server = session->serverPid();
    for (int i = 0; i < 10; ++i) {
        const double seconds = (i * 7 % 40) / 10.0;
        SCOPED_TRACE("seek " + std::to_string(i) + " to " + std::to_string(seconds));
        ASSERT_TRUE(session->seek(seconds).ok());
        // Read only now and then, so that some runs are cut off before their first read.
        if (i % 3 == 0) {
            auto frame = session->readVideo(0);
            ASSERT_TRUE(frame.delivered());
            EXPECT_DOUBLE_EQ(frame.time, static_cast<int>(seconds * 25 + 0.5) / 25.0);
        }
        auto workers = reeltest::workersOf(server);
        ASSERT_EQ(workers.size(), 1u);
        EXPECT_NE(workers[0].state, 'Z');
        EXPECT_EQ(reeltest::pipeSocketsOf(server), 2);  // the current run's two connected ends
    }

    ASSERT_TRUE(session->releaseSource().ok());
    EXPECT_TRUE(reeltest::workersOf(server).empty());
    EXPECT_EQ(reeltest::pipeSocketsOf(server), 0);
    // The readers of the released source are refused, not called.
    EXPECT_EQ(session->readVideo(0).status, reel::kStatusRefused);
    EXPECT_EQ(session->readAudio(1).status, reel::kStatusRefused);
}

TEST(ImportFaults, ARunsPipesCannotBeOpenedByAnotherProcess) {
    auto session = reeltest::openImport(reeltest::fixturePath("h264_aac.mp4"), {0});
    ASSERT_TRUE(session);
    std::string run = "-" + std::to_string(session->serverPid()) + "-0";
    EXPECT_FALSE(platform::connectNamedPipe("KQVideoImporterVideo" + run, 4096));
    EXPECT_FALSE(platform::connectNamedPipe("KQVideoImporterAudio" + run, 4096));
    auto frame = session->readVideo(0);
    EXPECT_TRUE(frame.delivered());
    EXPECT_DOUBLE_EQ(frame.time, 0.0);
}

}  // namespace
