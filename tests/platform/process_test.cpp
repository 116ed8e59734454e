/*
 * Checks how child processes are started, waited for, killed and watched, using real programs such
 * as /bin/sh and /bin/sleep. The tests that need output go through reeltest::runProgram, while the
 * others hold the child object from spawnProcess themselves and look at its state before and after
 * it ends.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "platform/pipe_io.h"
#include "platform/process.h"
#include "test_support.h"

namespace {

// A killed child that nobody has waited for keeps its /proc entry as a zombie, so false here means
// the process was reaped as well as ended.
bool processEntryExists(pid_t pid) {
    struct stat info {};
    return stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0;
}

// The shell takes "sh" as $0, so "$@" is the four arguments after it. printf repeats its format
// for each one, and the '|' shows where each ended: a split "two words" would print "two|words|".
TEST(Process, ArgumentsStayWholeAndOutputAndExitCodeComeBack) {
    // Quotes, blanks and a leading '-' must reach the child as one argument each.
    auto run = reeltest::runProgram(
        {"/bin/sh", "-c", "printf '%s|' \"$@\"; exit 7", "sh", "two words", "\"quoted\"", "-i", "x;y"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.output, "two words|\"quoted\"|-i|x;y|");
    EXPECT_EQ(run.exitCode, 7);
}

TEST(Process, RunsInTheGivenWorkingDirectory) {
    reeltest::TempDir dir;
    auto run = reeltest::runProgram({"/bin/pwd"}, dir.path());
    EXPECT_EQ(run.output, dir.path() + "\n");
}

TEST(Process, FailsToStartAMissingProgramOrInAMissingDirectory) {
    platform::SpawnRequest missingProgram;
    missingProgram.arguments = {"/nonexistent/reeldeck"};
    EXPECT_FALSE(platform::spawnProcess(missingProgram));

    // /bin/true stands for a program that does exist, which leaves the directory as the only
    // reason to fail.
    platform::SpawnRequest missingDirectory;
    missingDirectory.arguments = {"/bin/true"};
    missingDirectory.workingDirectory = "/nonexistent/folder";
    EXPECT_FALSE(platform::spawnProcess(missingDirectory));
}

// The sleep outlasts the test, so the short wait must come back empty. The pid is copied out
// because the child object is destroyed at the end of the inner block, and that destruction is
// what is tested.
TEST(Process, OwnerKillsAndReapsARunningChild) {
    pid_t pid;
    {
        platform::SpawnRequest request;
        request.arguments = {"/bin/sleep", "30"};
        auto child = platform::spawnProcess(request);
        ASSERT_TRUE(child);
        pid = child->pid();
        EXPECT_FALSE(child->hasExited());
        EXPECT_FALSE(child->waitForExit(10));
    }
    EXPECT_FALSE(processEntryExists(pid)) << "no zombie may be left behind";
}

// $$ is the shell's own pid, so the shell dies by the signal and has no exit code to report.
TEST(Process, ReportsAKillingSignal) {
    platform::SpawnRequest request;
    request.arguments = {"/bin/sh", "-c", "kill -TERM $$"};
    auto child = platform::spawnProcess(request);
    ASSERT_TRUE(child);
    auto status = child->waitForExit(-1);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->signal, SIGTERM);
}

TEST(ProcessWatch, SeesAProcessEndAndRefusesPidsThatCannotBeHosts) {
    platform::SpawnRequest request;
    request.arguments = {"/bin/sleep", "30"};
    auto child = platform::spawnProcess(request);
    ASSERT_TRUE(child);
    auto watch = platform::ProcessWatch::open(child->pid());
    EXPECT_TRUE(watch.isAlive());
    child->killAndReap();
    EXPECT_FALSE(watch.isAlive());

    EXPECT_FALSE(platform::ProcessWatch::open(0).isAlive());
    EXPECT_FALSE(platform::ProcessWatch::open(-5).isAlive());
    EXPECT_TRUE(platform::ProcessWatch::open(platform::currentProcessId()).isAlive());
}

TEST(Process, KnowsItsOwnFolder) {
    EXPECT_EQ(platform::currentExecutableDirectory() + "/platform_test", reeltest::programPath("platform_test"));
}

}  // namespace
