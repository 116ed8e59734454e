// A long session through the real reelport and reeldeck: memory and processes stay flat over
// many seeks and opens, a worker that stalls is ended, a host that dies while reelport waits
// on a worker ends everything, and positions far into a file do not wrap.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "import_session.h"
#include "platform/process.h"
#include "protocol/shared_block.h"
#include "reference_decode.h"
#include "test_support.h"

namespace {

using reel::host::HostSession;

// reelport's resident memory in KiB, from /proc; 0 when it cannot be read.
long residentKilobytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The live (not zombie) workers of reelport `server`, and the launcher, counted apart.
struct Processes {
    int workers = 0;
    int launchers = 0;
    int zombies = 0;
};

Processes processesOf(int server) {
    Processes counted;
    for (const reeltest::ProcessEntry& child : reeltest::childrenOf(server)) {
        if (child.state == 'Z')
            ++counted.zombies;
        else
            ++(child.launcher ? counted.launchers : counted.workers);
    }
    return counted;
}

// Every process below `pid`, its children first.
std::vector<int> descendantsOf(int pid) {
    std::vector<int> found;
    for (const reeltest::ProcessEntry& child : reeltest::childrenOf(pid)) {
        found.push_back(child.pid);
        for (int below : descendantsOf(child.pid)) found.push_back(below);
    }
    return found;
}

// The worker processes of reelport `server` (a confined run is two), without the launcher.
std::vector<int> workerProcessesOf(int server) {
    std::vector<int> found;
    for (const reeltest::ProcessEntry& worker : reeltest::workersOf(server)) {
        found.push_back(worker.pid);
        for (int below : descendantsOf(worker.pid)) found.push_back(below);
    }
    return found;
}

bool running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    return line.substr(line.rfind(')') + 2, 1) != "Z";
}

// Seeks to `seconds`, makes new readers for `indexes` as a host does after a seek, and reads a
// frame from the first.
void seekWithNewReaders(HostSession& session, double seconds, const std::vector<int>& indexes) {
    ASSERT_TRUE(session.seek(seconds).ok());
    for (int index : indexes) ASSERT_TRUE(session.createStream(index).ok());
    ASSERT_TRUE(session.readVideo(indexes[0]).delivered()) << "after a seek to " << seconds;
}

// Fewer than this much growth (KiB) over the measured stretch counts as flat: what a
// frame or two and the allocator's rounding may add, far below one reader per step.
constexpr long kFlatKilobytes = 40 * 1024;

// The frame cache's budget in these tests, which a sought source may fill.
constexpr char kCacheMebibytes[] = "32";

// Expects reelport's memory to have grown less than kFlatKilobytes beyond the frame cache's
// budget. Under AddressSanitizer, whose quarantine holds freed memory back, the figure means
// nothing.
void expectFlat(long before, long after) {
#if defined(__SANITIZE_ADDRESS__)
    (void)before;
    (void)after;
#else
    EXPECT_LT(after - before, kFlatKilobytes + std::atol(kCacheMebibytes) * 1024)
        << "reelport grew from " << before << " KiB to " << after << " KiB";
#endif
}

TEST(LongSession, SeeksWithNewReadersKeepMemoryAndProcessesFlat) {
    reeltest::Setting cache("REEL_CACHE_MB", kCacheMebibytes);
    // 1920x1080: a frame is 8 MB.
    auto session = reeltest::openImport(reeltest::fixturePath("h264_1080.mp4"), {0});
    ASSERT_TRUE(session);
    const int server = session->serverPid();
    for (int i = 0; i < 4; ++i) seekWithNewReaders(*session, 0.04 * i, {0});
    const long before = residentKilobytes(server);
    for (int i = 0; i < 20; ++i) {
        seekWithNewReaders(*session, 0.04 * (i % 10), {0});
        // The run's worker; one that has delivered all and ended may wait a moment to be reaped.
        const Processes processes = processesOf(server);
        ASSERT_LE(processes.workers + processes.zombies, 1) << "seek " << i;
        ASSERT_EQ(processes.launchers, 1) << "seek " << i;
    }
    expectFlat(before, residentKilobytes(server));
}

TEST(LongSession, OpensWithAndWithoutReleaseKeepMemoryAndProcessesFlat) {
    reeltest::Setting cache("REEL_CACHE_MB", kCacheMebibytes);
    const std::vector<std::string> clips = {reeltest::fixturePath("h264_aac.mp4"),
                                            reeltest::fixturePath("h264_1080.mp4"),
                                            reeltest::fixturePath("mpeg2_interlaced.ts")};
    auto session = reeltest::openImport(clips[0], {0, 1});
    ASSERT_TRUE(session);
    const int server = session->serverPid();
    long before = 0;
    for (int open = 0; open < 15; ++open) {
        SCOPED_TRACE("open " + std::to_string(open));
        if (open == 3) before = residentKilobytes(server);
        // Every other source is displaced by the next OpenSource instead of released.
        if (open % 2 == 0) {
            ASSERT_TRUE(session->releaseSource().ok());
        }
        ASSERT_TRUE(session->openSource(clips[static_cast<std::size_t>(open) % clips.size()]).ok());
        ASSERT_NO_FATAL_FAILURE(seekWithNewReaders(*session, 0.08, {0, 1}));
        ASSERT_NO_FATAL_FAILURE(seekWithNewReaders(*session, 0.2, {0, 1}));
        const Processes processes = processesOf(server);
        ASSERT_LE(processes.workers + processes.zombies, 1);
        ASSERT_EQ(processes.launchers, 1);
    }
    expectFlat(before, residentKilobytes(server));
    ASSERT_TRUE(session->releaseSource().ok());
    EXPECT_EQ(processesOf(server).workers, 0) << "a released source ends its worker";
}

// A seek to frame `frame` of h264_aac.mp4 (320 x 240 at 25 frames a second) delivers it, with
// a new reader, as `frames` (the decode from the start) has it.
void expectFrameAfterASeek(HostSession& session, int frame, const std::string& frames) {
    ASSERT_TRUE(session.seek(frame / 25.0).ok());
    ASSERT_TRUE(session.createStream(0).ok());
    auto next = session.readVideo(0);
    ASSERT_TRUE(next.delivered());
    EXPECT_DOUBLE_EQ(next.time, frame / 25.0);
    const std::size_t frameBytes = 320 * 240 * 4;
    EXPECT_EQ(
        reeltest::pictureDifference(
            next.data, 320, 240,
            reinterpret_cast<const std::uint8_t*>(frames.data()) + static_cast<std::size_t>(frame) * frameBytes, 320),
        "");
}

// h264_aac.mp4 opened with readers of both streams, its first frame read, then its worker's
// processes stopped.
void openAndStopTheWorker(std::unique_ptr<HostSession>& session, std::vector<int>& stopped) {
    session = reeltest::openImport(reeltest::fixturePath("h264_aac.mp4"), {0, 1});
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->readVideo(0).delivered());
    stopped = workerProcessesOf(session->serverPid());
    ASSERT_FALSE(stopped.empty());
    for (int pid : stopped) ASSERT_EQ(kill(pid, SIGSTOP), 0);
}

TEST(Stall, AStoppedWorkerIsEndedAfterTheLimitAndTheNextSeekDelivers) {
    reeltest::Setting stall("REEL_STALL_SECONDS", "1");
    const std::string frames = reeltest::referenceVideo(reeltest::fixturePath("h264_aac.mp4"));
    std::unique_ptr<HostSession> session;
    std::vector<int> stopped;
    ASSERT_NO_FATAL_FAILURE(openAndStopTheWorker(session, stopped));

    // What the pipe held comes first; then the read that finds nothing waits out the limit.
    const auto before = std::chrono::steady_clock::now();
    int frame = 1;
    for (;; ++frame) {
        auto read = session->readVideo(0);
        ASSERT_TRUE(read.ok());
        if (!read.delivered()) break;
        ASSERT_LT(frame, 100);
    }
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(10));
    auto chunk = session->readAudio(1);
    ASSERT_TRUE(chunk.ok());
    for (int n = 0; chunk.delivered() && n < 100; ++n) chunk = session->readAudio(1);
    EXPECT_FALSE(chunk.delivered()) << "the audio of the ended run ends too";
    for (int pid : stopped) EXPECT_FALSE(running(pid)) << "stopped worker " << pid;

    expectFrameAfterASeek(*session, 25, frames);
}

// A seek that the running worker is asked to take, while it is stopped: the read after it ends
// after the limit, the worker with it, and the next seek starts a worker that delivers.
TEST(Stall, AWorkerStoppedDuringASeekIsEndedAfterTheLimitAndTheNextSeekDelivers) {
    reeltest::Setting stall("REEL_STALL_SECONDS", "1");
    const std::string frames = reeltest::referenceVideo(reeltest::fixturePath("h264_aac.mp4"));
    std::unique_ptr<HostSession> session;
    std::vector<int> stopped;
    ASSERT_NO_FATAL_FAILURE(openAndStopTheWorker(session, stopped));

    ASSERT_TRUE(session->seek(3.0).ok());
    ASSERT_TRUE(session->createStream(0).ok());
    const auto before = std::chrono::steady_clock::now();
    auto read = session->readVideo(0);
    const auto waited = std::chrono::steady_clock::now() - before;
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read.delivered());
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(10));
    for (int pid : stopped) EXPECT_FALSE(running(pid)) << "stopped worker " << pid;

    expectFrameAfterASeek(*session, 75, frames);
}

TEST(HostDeath, WhileReelportWaitsOnAStoppedWorkerEverythingEndsWithinASecond) {
    platform::SpawnRequest sleeper;
    sleeper.arguments = {"/bin/sleep", "60"};
    auto standInHost = platform::spawnProcess(sleeper);
    ASSERT_TRUE(standInHost);
    auto session = HostSession::prepare();
    ASSERT_TRUE(session);
    reel::BlockView(session->block()).setInt32(reel::block::kHostProcess, standInHost->pid());
    ASSERT_TRUE(session->launch());
    ASSERT_TRUE(session->openSource(reeltest::fixturePath("h264_aac.mp4")).ok());
    ASSERT_TRUE(session->createStream(0).ok());
    ASSERT_TRUE(session->readVideo(0).delivered());
    const int server = session->serverPid();
    std::vector<int> everything = descendantsOf(server);
    everything.push_back(server);
    for (int pid : workerProcessesOf(server)) ASSERT_EQ(kill(pid, SIGSTOP), 0);

    // Reads until one waits on the stopped worker, which no stall limit ends for 30 s.
    std::thread reads([&session] {
        while (session->readVideo(0).delivered()) {}
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto killed = std::chrono::steady_clock::now();
    standInHost->killAndReap();
    auto anyRunning = [&everything] {
        for (int pid : everything)
            if (running(pid)) return true;
        return false;
    };
    while (anyRunning() && std::chrono::steady_clock::now() - killed < std::chrono::seconds(1))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int pid : everything) EXPECT_FALSE(running(pid)) << "pid " << pid << (pid == server ? " (reelport)" : "");
    reads.join();
}

// Writes an RF64 WAV header (64-bit sizes) for `seconds` of 8-bit mono PCM at `rate`, and
// makes the file that long without writing its samples: a sparse file of silence.
void writeSparseRf64(const std::string& path, int rate, std::uint64_t seconds) {
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(rate) * seconds;
    std::string header;
    auto word = [&header](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) header.push_back(static_cast<char>(value >> (8 * i)));
    };
    header += "RF64";
    word(0xFFFFFFFF, 4);
    header += "WAVEds64";
    word(28, 4);
    word(dataBytes + 72, 8);  // the RIFF size: everything after its own field
    word(dataBytes, 8);
    word(dataBytes, 8);  // sample frames: one byte each
    word(0, 4);
    header += "fmt ";
    word(16, 4);
    word(1, 2);  // PCM
    word(1, 2);  // mono
    word(static_cast<std::uint64_t>(rate), 4);
    word(static_cast<std::uint64_t>(rate), 4);  // bytes per second
    word(1, 2);                                 // bytes per sample frame
    word(8, 2);
    header += "data";
    word(0xFFFFFFFF, 4);
    std::ofstream(path, std::ios::binary) << header;
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(header.size() + dataBytes)), 0);
}

TEST(AudioStamps, PastTwoToThe32SampleFramesTheyDoNotWrap) {
    reeltest::TempDir folder;
    const std::string file = folder.file("long.wav");
    // 22600 s at 192 kHz: 4.34e9 sample frames, 4 GB that take no room on the disk.
    ASSERT_NO_FATAL_FAILURE(writeSparseRf64(file, 192000, 22600));
    auto session = reeltest::openImport(file, {});
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->seek(22500.0).ok());
    ASSERT_TRUE(session->createStream(0).ok());
    for (int k = 0; k < 2; ++k) {
        auto chunk = session->readAudio(0);
        ASSERT_TRUE(chunk.delivered()) << "chunk " << k;
        EXPECT_EQ(chunk.sampleFrames, 19200);
        // Sample frame 4,320,000,000 + 19200 k, not its low 32 bits (130.379 s).
        EXPECT_DOUBLE_EQ(chunk.time, 22500.0 + 0.1 * k) << "chunk " << k;
    }
}

}  // namespace
