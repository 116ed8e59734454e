// A streaming run's worker as the system sees it: the half that reads the file is confined,
// the half that connected the pipes is not, and the switch for debugging turns it off.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/confinement.h"
#include "stream_run.h"
#include "test_support.h"

namespace {

using reeltest::StreamRequest;
using reeltest::StreamRun;

// "Key:\tvalue" of /proc/PID/status.
std::string statusOf(int pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", key.size() + 1));
    }
    return std::string();
}

// The soft limit of /proc/PID/limits whose line starts with `name`.
std::string limitOf(int pid, const std::string& name) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind(name, 0) == 0) {
            std::istringstream values(line.substr(name.size()));
            std::string soft;
            values >> soft;
            return soft;
        }
    }
    return std::string();
}

std::vector<int> childrenOf(int pid) {
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<int> children;
    for (int child = 0; list >> child;) children.push_back(child);
    return children;
}

// How many descriptors of process `pid` lead to the file at `path`.
int descriptorsOn(int pid, const std::string& path) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (std::filesystem::read_symlink(entry.path(), error) == std::filesystem::path(path)) ++count;
    return count;
}

TEST(ConfinedRun, TheHalfThatReadsTheFileIsConfined) {
    if (!platform::confinementBuilt()) GTEST_SKIP() << "built without confinement";
    // Not read from, the run waits with full pipes while it is looked at: the file's pictures
    // are many times what the pipes hold.
    StreamRun run(StreamRequest{reeltest::fixturePath("mpeg2_interlaced.ts")});
    ASSERT_TRUE(run.connected());
    const int worker = run.workerPid();
    EXPECT_EQ(statusOf(worker, "Seccomp"), "0");
    const std::vector<int> halves = childrenOf(worker);
    ASSERT_EQ(halves.size(), 1u);
    const int confined = halves[0];
    EXPECT_EQ(statusOf(confined, "Seccomp"), "2");  // a filter
    EXPECT_EQ(statusOf(confined, "NoNewPrivs"), "1");
    EXPECT_EQ(limitOf(confined, "Max core file size"), "0");
    EXPECT_EQ(limitOf(confined, "Max open files"), "64");
    if (platform::memoryCeilingAvailable()) {
        EXPECT_NE(limitOf(confined, "Max data size"), "unlimited");
    }
    // Only the confined half holds the file: the other never reads it.
    const std::string file = std::filesystem::canonical(reeltest::fixturePath("mpeg2_interlaced.ts")).string();
    EXPECT_EQ(descriptorsOn(worker, file), 0);
    EXPECT_EQ(descriptorsOn(confined, file), 2) << "one for each demuxer";
    EXPECT_GT(run.readAllVideo().size(), 0u);
    EXPECT_GT(run.readAllAudio().size(), 0u);
    EXPECT_EQ(run.exitCode(), 0);
}

TEST(ConfinedRun, IsOffWhenTurnedOff) {
    std::optional<StreamRun> started;
    {
        reeltest::Setting unconfined("REEL_CONFINE", "0");
        started.emplace(StreamRequest{reeltest::fixturePath("h264_aac.mp4")});
    }
    StreamRun& run = *started;
    ASSERT_TRUE(run.connected());
    EXPECT_EQ(statusOf(run.workerPid(), "Seccomp"), "0");
    EXPECT_TRUE(childrenOf(run.workerPid()).empty());
    EXPECT_GT(run.readAllVideo().size(), 0u);
    EXPECT_EQ(run.exitCode(), 0);
}

}  // namespace
