/*
 * Checks how workers are started and how long waits on them may last. The first test takes a
 * directly started worker's output as the reference, then runs the same command through an
 * installed launch and compares the output while counting launcher processes among this process's
 * children. The second reads the wait limit as the stall setting and the watched descriptor
 * change.
 */
#include "launch/worker_launch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/pipe_io.h"
#include "test_support.h"

namespace {

using reeltest::childrenOf;

int launchersOf(int pid) {
    int launchers = 0;
    for (const reeltest::ProcessEntry& child : childrenOf(pid)) launchers += child.launcher ? 1 : 0;
    return launchers;
}

// Reads until end of file or an error, so it returns once no process holds the writing end any
// more.
std::string outputOf(platform::ChildProcess& child) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const platform::IoResult got = platform::readSome(child.stdoutFd(), buffer, sizeof buffer);
        if (got.status != platform::Status::Ok || got.bytes == 0) break;
        text.append(buffer, got.bytes);
    }
    return text;
}

// The warm launcher is started at the first worker the installed launch starts, serves the
// workers that follow, and ends with the launch that owns it; a process that installs none
// starts its workers directly.
TEST(WorkerLaunch, TheWarmLauncherLivesAsLongAsTheLaunchThatOwnsIt) {
    const std::vector<std::string> report = {reel::WorkerProgram(), "-i", reeltest::fixturePath("h264_aac.mp4")};
    std::optional<platform::ChildProcess> direct = reel::CreateChildProcess(report, "", true);
    ASSERT_TRUE(direct);
    const std::string expected = outputOf(*direct);
    EXPECT_NE(expected.find("videoCodec=h264"), std::string::npos) << expected;
    EXPECT_EQ(launchersOf(getpid()), 0) << "the default launch starts workers directly";
    {
        reel::WorkerLaunch launch;
        launch.useWarmLauncher();
        // Declared after the launch it refers to, so it is destroyed first and the installed
        // launch never dangles.
        reel::InstalledWorkerLaunch installed(launch);
        EXPECT_EQ(&reel::CurrentWorkerLaunch(), &launch);
        for (int run = 0; run < 2; ++run) {
            std::optional<platform::ChildProcess> worker = reel::CreateChildProcess(report, "", true);
            ASSERT_TRUE(worker);
            EXPECT_EQ(outputOf(*worker), expected) << "run " << run;
            EXPECT_EQ(launchersOf(getpid()), 1) << "run " << run << ": one launcher serves every run";
        }
    }
    // The launcher's end is not immediate, so this polls for up to 200 x 10 ms, about two seconds,
    // before the check.
    for (int wait = 0; wait < 200 && launchersOf(getpid()) != 0; ++wait) usleep(10000);
    EXPECT_EQ(launchersOf(getpid()), 0) << "the launcher ended with its launch";
}

TEST(WorkerLaunch, EveryWaitEndsWithTheWatchedHostAndTheStallLimit) {
    reel::WorkerLaunch launch;
    EXPECT_EQ(launch.waitLimit().watched, platform::FdTraits::invalid());
    {
        // The setting holds for this scope alone: 0.25 seconds reads as 250 ms, and after the
        // brace the limit is 30000 ms.
        reeltest::Setting stall("REEL_STALL_SECONDS", "0.25");
        EXPECT_EQ(launch.waitLimit().timeoutMs, 250);
    }
    EXPECT_EQ(launch.waitLimit().timeoutMs, 30000);
    // The 7 is merely compared; nothing here waits on that descriptor.
    launch.watchHost(7);
    EXPECT_EQ(launch.waitLimit().watched, 7);
}

}  // namespace
