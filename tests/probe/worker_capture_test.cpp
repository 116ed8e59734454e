/*
 * Starts real child processes, many of them small shell commands, to check what
 * reel::ReadAllOutput collects and in which folder and with which argument
 * reel::StartWorkerForFile runs a command. The helpers capture and captureOf read a started child
 * to its end and keep "did not start" apart from "printed nothing". The expected text follows from
 * the command itself: a file sent through cat, the shell's own folder and arguments, or the
 * process id of a grandchild. The tests depend on /bin/sh, /proc and other Unix facilities.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "probe/worker_capture.h"
#include "test_support.h"

namespace {

// An empty text is a valid result of a child that printed nothing, so the failure to start needs a
// flag of its own.
struct Captured {
    bool started = false;
    std::string text;
};

Captured capture(std::optional<platform::ChildProcess> child) {
    Captured result;
    if (!child) return result;
    result.started = true;
    result.text = reel::ReadAllOutput(*child);
    return result;
}

Captured captureOf(const std::vector<std::string>& arguments) {
    return capture(reel::CreateChildProcess(arguments, "", true));
}

std::string patternOf(std::size_t size) {
    std::string bytes(size, '\0');
    // i * 7 alone repeats every 256 bytes, so a lost or doubled block of 4096 would go unseen.
    // Adding i / 251 breaks that: byte 0 is 0, while byte 4096 is 16.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

void expectSameBytes(const std::string& got, const std::string& expected, const std::string& name) {
    // The sizes must be equal before std::mismatch runs, because it reads as many bytes of
    // expected as got has.
    ASSERT_EQ(got.size(), expected.size()) << name;
    auto mismatch = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_TRUE(mismatch.first == got.end()) << name << ": first difference at byte " << (mismatch.first - got.begin());
}

TEST(ReadAllOutput, KeepsEveryByteWhateverTheAmount) {
    reeltest::TempDir dir;
    // The sizes lie on both sides of 4096, and 200000 is more than a Linux pipe holds by default
    // (65536), so cat can only finish if its output is read while it runs.
    for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 3u * 4096u + 5u, 200000u}) {
        std::string expected = patternOf(size);
        std::string path = dir.file("out.bin");
        reeltest::writeFile(path, expected);
        Captured got = captureOf({"/bin/cat", path});
        ASSERT_TRUE(got.started);
        expectSameBytes(got.text, expected, std::to_string(size) + " bytes");
        EXPECT_EQ(got.text.c_str()[got.text.size()], '\0');
    }
}

// A child that fails still delivers what it wrote: neither exit 3 nor SIGKILL may cost the bytes
// already in the pipe. In the last case exec >&- closes the output 0.1 s before the shell ends, so
// the end of the output and the end of the child come apart.
TEST(ReadAllOutput, CollectsAChildThatEndsRightAfterWritingOrWritesInBursts) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string expected;
    } cases[] = {
        {"prints nothing", {"/bin/true"}, ""},
        {"ends right after writing", {"/bin/sh", "-c", "printf 'last words'; exit 3"}, "last words"},
        {"dies by a signal right after writing", {"/bin/sh", "-c", "printf 'cut'; kill -KILL $$"}, "cut"},
        {"writes in bursts", {"/bin/sh", "-c", "printf a; sleep 0.1; printf b; sleep 0.1; printf c"}, "abc"},
        {"closes its output early", {"/bin/sh", "-c", "printf early; exec >&-; sleep 0.1"}, "early"},
    };
    for (const auto& c : cases) {
        Captured got = captureOf(c.arguments);
        ASSERT_TRUE(got.started) << c.name;
        EXPECT_EQ(got.text, c.expected) << c.name;
    }
}

// Alive and not a zombie waiting for a parent that never reaps it.
bool isRunning(pid_t pid) {
    std::string stat = reeltest::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The state letter stands two characters after the parenthesis that closes the command name,
    // as in "123 (sleep) S". The search runs from the back because the name may itself contain a
    // parenthesis.
    auto end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

TEST(ReadAllOutput, EndsWithTheChildEvenWhileAGrandchildHoldsItsOutputOpen) {
    // The sleep inherits the pipe and keeps it open for 30 s, while the shell prints the sleep's
    // process id and ends. A capture that read until end of file would return only after the sleep
    // was gone.
    Captured got = captureOf({"/bin/sh", "-c", "sleep 30 & printf %s $!"});
    ASSERT_TRUE(got.started);
    pid_t grandchild = static_cast<pid_t>(std::atoi(got.text.c_str()));
    ASSERT_GT(grandchild, 0) << "output: '" << got.text << "'";
    EXPECT_TRUE(isRunning(grandchild)) << "the capture waited for the grandchild";
    // The sleep is no child of this process and cannot be waited for here; without the kill it
    // would outlive the test.
    kill(grandchild, SIGKILL);
}

TEST(ReadAllOutput, WaitsWithoutBurningACore) {
    timespec cpuBefore{}, cpuAfter{};
    auto wallBefore = std::chrono::steady_clock::now();
    auto child = reel::CreateChildProcess({"/bin/sh", "-c", "sleep 0.5; printf done"}, "", true);
    ASSERT_TRUE(child);
    // This clock counts the processor time of the test process, not of the child, and it is read
    // after the start so that only the wait is measured.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuBefore);
    const std::string text = reel::ReadAllOutput(*child);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuAfter);
    std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallBefore;
    double cpu = static_cast<double>(cpuAfter.tv_sec - cpuBefore.tv_sec) +
                 static_cast<double>(cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e9;
    EXPECT_EQ(text, "done");
    // The child sleeps 0.5 s, so the limit is about 0.05 s; a loop that polled without sleeping
    // would use nearly the whole 0.5 s.
    EXPECT_LT(cpu, wall.count() / 10) << "the wait used " << cpu << " s of processor time in " << wall.count() << " s";
}

// A command that prints its working directory and then each of its arguments on a line.
const std::vector<std::string> kShowPlace = {"/bin/sh", "-c", "pwd -P; printf '%s\\n' \"$@\"", "sh", "-i"};

// The shell's pwd -P prints a path free of symbolic links, so the expected folder is resolved
// likewise. A path that cannot be resolved comes back unchanged.
std::string realDirectory(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

TEST(StartWorkerForFile, RunsInTheFilesFolderOnItsNameAsOneArgument) {
    reeltest::TempDir dir;
    const std::string folder = dir.file("sub dir");
    ASSERT_EQ(system(("mkdir -p '" + folder + "/a/b'").c_str()), 0);
    char cwd[PATH_MAX];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // The names hold blanks, quotes and a leading dash, which would split or turn into options if
    // the name were not passed as one argument. A path ending in a slash gives an empty name, and
    // one without a slash runs in the current folder.
    const struct {
        std::string path;
        std::string directory;
        std::string name;
    } cases[] = {
        {folder + "/clip.avi", folder, "clip.avi"},
        {folder + "/a/b/c.avi", folder + "/a/b", "c.avi"},
        {folder + "/clip \"x\" -r y.mp4", folder, "clip \"x\" -r y.mp4"},
        {folder + "/-r", folder, "-r"},
        {folder + "/", folder, ""},
        {"bare name.mp4", cwd, "bare name.mp4"},
        {"/clip.avi", "/", "clip.avi"},
    };
    for (const auto& c : cases) {
        Captured got = capture(reel::StartWorkerForFile(kShowPlace, c.path.c_str()));
        ASSERT_TRUE(got.started) << c.path;
        EXPECT_EQ(got.text, realDirectory(c.directory) + "\n-i\n" + c.name + "\n") << c.path;
    }
}

TEST(StartWorkerForFile, RefusesWhatDoesNotFitItsBuffersAndStartsNothing) {
    const std::vector<std::string> echoName = {"/bin/sh", "-c", "printf %s \"$1\"", "sh"};
    // The command line as traced: the arguments joined by blanks, the name in double quotes.
    std::size_t fixedPart = 0;
    // Each argument counts with one blank after it: 8 + 3 + 15 + 3 = 29. The two quotes make 31,
    // which leaves 4064 characters for the longest name that fits.
    for (const auto& argument : echoName) fixedPart += argument.size() + 1;
    fixedPart += 2;

    std::string fits(4095 - fixedPart, 'n');
    Captured got = capture(reel::StartWorkerForFile(echoName, fits.c_str()));
    EXPECT_TRUE(got.started) << "a command line of 4095 characters fits";
    EXPECT_EQ(got.text, fits);

    std::string tooLong = fits + "n";
    EXPECT_FALSE(reel::StartWorkerForFile(echoName, tooLong.c_str())) << "a command line of 4096 characters";

    // 1 + 4094 + 2 characters make 4097. The file's name is just "x", so the command line stays
    // short and the path alone is too long.
    std::string longPath = "/" + std::string(4094, 'd') + "/x";
    EXPECT_FALSE(reel::StartWorkerForFile({"/bin/true"}, longPath.c_str())) << "a path of 4097 characters";
    EXPECT_FALSE(reel::StartWorkerForFile({"/bin/true"}, nullptr));
}

TEST(StartWorkerForFile, FailsWhenTheFolderOrTheProgramIsMissing) {
    reeltest::TempDir dir;
    // Here the program exists and the folder does not; the next line turns this round, so each
    // failure has a single cause.
    EXPECT_FALSE(reel::StartWorkerForFile({"/bin/true"}, dir.file("missing/clip.avi").c_str()));
    EXPECT_FALSE(reel::StartWorkerForFile({dir.file("reeldeck"), "-i"}, dir.file("clip.avi").c_str()));
}

}  // namespace
