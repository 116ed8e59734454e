// Faults met end to end: a worker that dies, a file that goes away, a worker program that
// is missing, many seeks, and processes that try to read another run's pipes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "import_session.h"
#include "platform/named_pipe.h"
#include "platform/process.h"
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

// The launcher of reelport `pid`, or -1.
int launcherOf(int pid) {
    for (const reeltest::ProcessEntry& child : reeltest::childrenOf(pid)) {
        if (child.launcher) return child.pid;
    }
    return -1;
}

class WorkerKilled : public testing::TestWithParam<int> {};

TEST_P(WorkerKilled, InTheMiddleItsReadsEndAndTheLauncherServesTheNextSeek) {
    std::string file = reeltest::fixturePath("h264_aac.mp4");
    std::string frames = reeltest::referenceVideo(file);
    std::string pcm = reeltest::referencePcm(file, 48000);
    auto session = reeltest::openImport(file, {0, 1});
    ASSERT_TRUE(session);
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(session->readVideo(0).delivered());
    ASSERT_TRUE(session->readAudio(1).delivered());

    int worker = workerOf(session->serverPid());
    const int launcher = launcherOf(session->serverPid());
    ASSERT_GT(worker, 0);
    ASSERT_GT(launcher, 0);
    ASSERT_EQ(kill(worker, GetParam()), 0);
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
    // The killed worker has been reaped; only the new run's worker is left, from the same launcher.
    EXPECT_GT(workerOf(session->serverPid()), 0);
    EXPECT_EQ(launcherOf(session->serverPid()), launcher);
}

INSTANTIATE_TEST_SUITE_P(Signals, WorkerKilled, testing::Values(SIGKILL, SIGSEGV),
                         [](const testing::TestParamInfo<int>& param) {
                             return std::string(param.param == SIGKILL ? "SIGKILL" : "SIGSEGV");
                         });

TEST(ImportFaults, AKilledLauncherLeavesTheNextRunAndProbeWorking) {
    const std::string file = reeltest::fixturePath("h264_aac.mp4");
    const std::string frames = reeltest::referenceVideo(file);
    const std::string pcm = reeltest::referencePcm(file, 48000);
    auto session = reeltest::openImport(file, {0, 1});
    ASSERT_TRUE(session);
    const int launcher = launcherOf(session->serverPid());
    ASSERT_GT(launcher, 0);
    ASSERT_EQ(kill(launcher, SIGKILL), 0);

    ASSERT_TRUE(session->seek(2.0).ok());
    expectFreshReadersAt(*session, 2.0, frames, pcm);
    // A new source is probed and run as well.
    ASSERT_EQ(session->openSource(file).status, reel::kStatusDone);
    ASSERT_TRUE(session->seek(1.0).ok());
    expectFreshReadersAt(*session, 1.0, frames, pcm);
    EXPECT_NE(launcherOf(session->serverPid()), launcher);
}

// A seek whose frames the running worker cannot give (here: back to a frame not kept) needs a
// new run, which finds no file.
TEST(ImportFaults, AFileRemovedBeforeASeekEndsTheReadsUntilASeekFindsItAgain) {
    reeltest::TempDir folder;
    std::string file = folder.file("clip with blanks.mp4");
    fs::copy_file(reeltest::fixturePath("h264_aac.mp4"), file);
    auto session = reeltest::openImport(file, {0, 1});
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->readVideo(0).delivered());
    ASSERT_TRUE(session->readVideo(0).delivered());

    fs::rename(file, file + ".away");
    ASSERT_TRUE(session->seek(0.0).ok());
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

// The path of the Unix socket behind descriptor `fd` of process `pid` ("" for none), or "?"
// when it is no socket of the table.
std::string socketPath(int pid, int fd) {
    std::error_code error;
    const std::string target =
        fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error).string();
    if (target.rfind("socket:[", 0) != 0) return "?";
    const std::string inode = target.substr(8, target.size() - 9);
    std::ifstream table("/proc/net/unix");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string field, path;
        for (int i = 0; i < 7; ++i) fields >> field;  // Num RefCount Protocol Flags Type St Inode
        if (field != inode) continue;
        fields >> path;
        return path;
    }
    return "?";
}

TEST(ImportFaults, AHundredSeeksLeaveNoZombieNoStaleSocketAndOneLauncherThatNoOneCanReach) {
    auto session = reeltest::openImport(reeltest::fixturePath("h264_aac.mp4"), {0, 1});
    ASSERT_TRUE(session);
    const int server = session->serverPid();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(session->seek((i * 7 % 40) / 10.0).ok()) << "seek " << i;
    ASSERT_TRUE(session->readVideo(0).delivered());

    int launchers = 0, workers = 0;
    for (const reeltest::ProcessEntry& child : reeltest::childrenOf(server)) {
        EXPECT_NE(child.state, 'Z') << "a zombie, pid " << child.pid;
        (child.launcher ? launchers : workers) += 1;
    }
    EXPECT_EQ(launchers, 1);
    EXPECT_EQ(workers, 1);
    EXPECT_EQ(reeltest::pipeSocketsOf(server), 2);
    // The launcher's channel is one end of an unnamed socket pair.
    EXPECT_EQ(socketPath(launcherOf(server), 3), "");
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

// The inode of the frame ring (a memfd named "reelport-frames") that process `pid` maps; 0
// for none.
unsigned long ringInode(const fs::path& process) {
    std::ifstream maps(process / "maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/memfd:reelport-frames") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string range, permissions, offset, device;
        unsigned long inode = 0;
        fields >> range >> permissions >> offset >> device >> inode;
        return inode;
    }
    return 0;
}

// The processes that map the ring of inode `inode` or hold it open.
std::vector<int> ringHolders(unsigned long inode) {
    std::vector<int> holders;
    for (const auto& process : fs::directory_iterator("/proc")) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        bool holds = ringInode(process.path()) == inode;
        std::error_code error;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", error)) {
            struct stat info {};
            holds = holds || (stat(fd.path().c_str(), &info) == 0 && info.st_ino == inode &&
                              fs::read_symlink(fd.path(), error).string().find("memfd:") != std::string::npos);
        }
        if (holds) holders.push_back(std::stoi(pid));
    }
    return holders;
}

// The frame ring has no name anyone could open, and only reelport and its run's worker hold it.
TEST(ImportFaults, TheFrameRingIsHeldByReelportAndItsWorkerAlone) {
    auto session = reeltest::openImport(reeltest::fixturePath("h264_aac.mp4"), {0});
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->readVideo(0).delivered());
    const int server = session->serverPid();
    std::vector<int> allowed = {server};
    for (const reeltest::ProcessEntry& worker : reeltest::workersOf(server)) {
        allowed.push_back(worker.pid);
        for (const reeltest::ProcessEntry& half : reeltest::childrenOf(worker.pid)) allowed.push_back(half.pid);
    }
    const unsigned long inode = ringInode("/proc/" + std::to_string(server));
    ASSERT_NE(inode, 0u) << "reelport maps no ring";
    const std::vector<int> holders = ringHolders(inode);
    EXPECT_GE(holders.size(), 2u) << "no worker holds the ring";
    for (int holder : holders)
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), holder), allowed.end()) << "process " << holder;
    for (const auto& entry : fs::directory_iterator("/dev/shm"))
        EXPECT_EQ(entry.path().filename().string().find("reelport-frames"), std::string::npos) << entry.path();
}

// The state of process `pid` as /proc shows it; 0 when there is no such process.
char stateOf(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    rest >> state;
    return state;
}

TEST(HostDeath, ReelportItsLauncherAndItsWorkerEndWithinASecondOfTheHostAndNothingIsLeftInDevShm) {
    // A host in the middle of an import: reelhost, stopped while its worker has frames to write.
    reeltest::TempDir out;
    platform::SpawnRequest request;
    request.arguments = {reeltest::programPath("reelhost"),
                         "frames",
                         reeltest::fixturePath("h264_1088.mp4"),
                         "--out",
                         out.path(),
                         "--count",
                         "50",
                         "--format",
                         "bmp"};
    std::optional<platform::ChildProcess> host = platform::spawnProcess(request);
    ASSERT_TRUE(host);
    int server = -1, launcher = -1, worker = -1;
    for (int waited = 0; waited < 500 && (worker < 0 || launcher < 0); ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto servers = reeltest::childrenOf(host->pid());
        if (servers.empty()) continue;
        server = servers[0].pid;
        launcher = launcherOf(server);
        worker = workerOf(server);
    }
    ASSERT_GT(worker, 0) << "no worker started";
    ASSERT_GT(launcher, 0);
    ASSERT_EQ(kill(host->pid(), SIGSTOP), 0);
    // The host names its block and events after its pid; none of them may be left behind.
    const std::string hostNames = "reelhost-" + std::to_string(host->pid()) + "-";

    const auto killed = std::chrono::steady_clock::now();
    host->killAndReap();
    auto running = [](int pid) { return stateOf(pid) != 0 && stateOf(pid) != 'Z'; };
    while ((running(server) || running(launcher) || running(worker)) &&
           std::chrono::steady_clock::now() - killed < std::chrono::seconds(1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(running(server)) << "reelport";
    EXPECT_FALSE(running(launcher)) << "its launcher";
    EXPECT_FALSE(running(worker)) << "its worker";
    for (const auto& entry : fs::directory_iterator("/dev/shm"))
        EXPECT_EQ(entry.path().filename().string().find(hostNames), std::string::npos) << entry.path();
}

}  // namespace
