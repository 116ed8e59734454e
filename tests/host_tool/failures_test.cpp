// reelhost's failures: each gets its exit code and a message that says what went wrong,
// and leaves no output behind.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "tool_run.h"

namespace reeltest {
namespace {

// Runs reelhost in situations that must fail and compares the exit code and part of the message.
// The codes seen here are 1 for bad usage or a time the file cannot meet, 2 for an unreadable
// path, 3 for a file that cannot be imported or lacks the needed stream, 4 for a reelport that is
// absent, dies or stalls, and 5 for an output that cannot be written. The tests send outputs into
// a temporary folder, and most then look there for leftovers under a fixed set of names.
bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every command on `file`, with its outputs in `out`.
std::vector<std::vector<std::string>> everyCommand(const std::string& file, const TempDir& out) {
    // The first element is the command name, which the tests also use as a label in failure
    // messages. The output names must stay the same as those in expectNoOutputs, or a leftover
    // would go unseen.
    return {{"probe", file},
            {"info", file},
            {"frames", file, "--out", out.file("frames")},
            {"audio", file, "--out", out.file("audio.wav")},
            {"sheet", file, "--out", out.file("sheet.png")}};
}

void expectNoOutputs(const TempDir& out, const std::string& command) {
    EXPECT_FALSE(exists(out.file("audio.wav"))) << command;
    EXPECT_FALSE(exists(out.file("sheet.png"))) << command;
    // An empty frames folder is accepted, as only images count as output. The existence test comes
    // first because is_empty throws on a missing path.
    EXPECT_TRUE(!exists(out.file("frames")) || std::filesystem::is_empty(out.file("frames"))) << command;
}

TEST(ToolFailures, BadInputFilesGetTheirExitCodes) {
    TempDir folder;
    // A folder can be found but is not a regular file, so it answers 2 like a missing path.
    // random.bin can be read but not imported, so it answers 3.
    struct Case {
        std::string file;
        int exitCode;
        std::string message;
    } cases[] = {
        {folder.file("missing.mp4"), 2, "cannot read " + folder.file("missing.mp4") + ": No such file or directory"},
        {folder.path(), 2, folder.path() + " is not a regular file"},
        {fixturePath("random.bin"), 3, fixturePath("random.bin") + " cannot be imported"},
    };
    for (const Case& c : cases) {
        // A new folder for each input file keeps a leftover of one case from failing the next.
        TempDir out;
        for (const auto& arguments : everyCommand(c.file, out)) {
            RunResult run = runTool(arguments);
            EXPECT_EQ(run.exitCode, c.exitCode) << arguments[0] << " " << c.file << "\n" << run.output;
            EXPECT_TRUE(contains(run.output, "reelhost: " + c.message)) << arguments[0] << "\n" << run.output;
            expectNoOutputs(out, arguments[0]);
        }
    }
}

TEST(ToolFailures, WithoutReelportBesideItEveryCommandAnswersFour) {
    TempDir alone;
    // Only reelhost is copied, so the folder holds no reelport. The message checked at the end
    // names the path in this same folder.
    std::filesystem::copy_file(programPath("reelhost"), alone.file("reelhost"));
    TempDir out;
    for (auto arguments : everyCommand(fixturePath("h264_aac.mp4"), out)) {
        // The program path goes in front, which moves the command name from index 0 to index 1.
        // The loop variable is a copy for this reason.
        arguments.insert(arguments.begin(), alone.file("reelhost"));
        RunResult run = runProgram(arguments);
        EXPECT_EQ(run.exitCode, 4) << arguments[1];
        expectNoOutputs(out, arguments[1]);
    }
    // The shell joins stderr to stdout so that the message reaches run.output. The first argument
    // after the script becomes $0, the program, and the next $1, the media file; quoting keeps
    // paths with spaces whole.
    RunResult run = runProgram(
        {"/bin/sh", "-c", "exec \"$0\" info \"$1\" 2>&1", alone.file("reelhost"), fixturePath("h264_aac.mp4")});
    EXPECT_TRUE(contains(run.output, "reelhost: cannot start " + alone.file("reelport"))) << run.output;
}

// The processes whose first argument is `program`.
std::vector<std::string> processesOf(const std::string& program) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string command = readFile(entry.path().string() + "/cmdline");
        // The arguments in cmdline are separated by zero bytes, so c_str() stops the comparison
        // after the first one. Comparing the whole string would fail for a process that has
        // further arguments.
        if (command.c_str() == program) found.push_back(entry.path().filename().string());
    }
    return found;
}

// reelport_fake serves a described source; these descriptions make it die or stall in a read.
TEST(ToolFailures, AServerThatDiesOrStallsAnswersFour) {
    TempDir out;
    std::string dying = out.file("dying.txt"), stalling = out.file("stalling.txt");
    writeFile(dying, "duration 1\nstreams 1\nframes 5\nend_in Read\n");
    writeFile(stalling, "duration 1\nstreams 1\nframes 5\npause_in Read 2000\n");
    RunResult run = runTool({"frames", dying, "--server", programPath("reelport_fake"), "--out", out.file("frames")});
    EXPECT_EQ(run.exitCode, 4) << run.output;
    EXPECT_TRUE(contains(run.output, "reelhost: reelport ended without answering ReadVideo")) << run.output;

    // Under a name of its own, so that this run's reelport can be told from any other.
    const std::string server = out.file("reelport-stalling");
    // A process started through the link carries the link's path as its first argument, which is
    // what processesOf compares.
    std::filesystem::create_symlink(programPath("reelport_fake"), server);
    auto before = std::chrono::steady_clock::now();
    run = runTool({"sheet", stalling, "--server", server, "--timeout", "0.3", "--out", out.file("sheet.png")});
    auto took = std::chrono::steady_clock::now() - before;
    // A host that gave up on an answer ends reelport at once, without waiting for it.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2000);
    // This runs straight after the tool returns, so a reelport still alive at that point is listed
    // and fails the test.
    EXPECT_EQ(processesOf(server), std::vector<std::string>());
    EXPECT_EQ(run.exitCode, 4) << run.output;
    EXPECT_TRUE(contains(run.output, "reelhost: reelport did not answer ReadVideo within 300 ms")) << run.output;
    expectNoOutputs(out, "sheet");
}

// A missing stream answers 3, while an option that does not fit the file answers 1. At 25 fps a
// frame lasts 0.040 s, so a step of 0.01 s is refused, and a start of 100 s lies beyond a file of
// 4 s.
TEST(ToolFailures, RequestsTheFileCannotSatisfy) {
    TempDir out;
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"audio", fixturePath("video_only.mp4"), "--out", out.file("audio.wav")},
         3,
         fixturePath("video_only.mp4") + " has no audio"},
        {{"frames", fixturePath("audio_51.m4a"), "--out", out.file("frames")},
         3,
         fixturePath("audio_51.m4a") + " has no video"},
        {{"sheet", fixturePath("audio_51.m4a"), "--out", out.file("sheet.png")},
         3,
         fixturePath("audio_51.m4a") + " has no video"},
        {{"frames", fixturePath("h264_aac.mp4"), "--start", "100", "--out", out.file("frames")},
         1,
         "no frames at or after 100.000 s (" + fixturePath("h264_aac.mp4") + " lasts 4.000 s)"},
        {{"audio", fixturePath("h264_aac.mp4"), "--start", "100", "--out", out.file("audio.wav")},
         1,
         "no audio at or after 100.000 s"},
        {{"frames", fixturePath("h264_aac.mp4"), "--every", "0.01", "--out", out.file("frames")},
         1,
         "--every 0.010 s is shorter than one frame (0.040 s)"},
    };
    for (const Case& c : cases) {
        RunResult run = runTool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments[0] << " " << c.arguments[1] << "\n" << run.output;
        EXPECT_TRUE(contains(run.output, "reelhost: " + c.message)) << run.output;
        // The folder is shared by all cases, so a file left by one would also fail those after it.
        expectNoOutputs(out, c.arguments[0]);
    }
}

TEST(ToolFailures, OutputsThatCannotBeWrittenAnswerFive) {
    TempDir out;
    // A path that leads through a regular file cannot be created by any user, so the failure does
    // not depend on permissions.
    writeFile(out.file("plain"), "a file, not a folder");
    const std::string file = fixturePath("h264_aac.mp4");
    // One frame, 0.1 s of sound and a single cell keep the work before the failed write small.
    std::vector<std::vector<std::string>> cases = {
        {"frames", file, "--count", "1", "--out", out.file("plain/frames")},
        {"audio", file, "--duration", "0.1", "--out", out.file("plain/audio.wav")},
        {"sheet", file, "--columns", "1", "--rows", "1", "--out", out.file("plain/sheet.png")},
    };
    for (const auto& arguments : cases) {
        RunResult run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 5) << arguments[0] << "\n" << run.output;
        EXPECT_TRUE(contains(run.output, out.file("plain/"))) << run.output;
    }
}

TEST(ToolFailures, UsageErrorsAnswerOneAndHelpAnswersZero) {
    const std::string file = fixturePath("h264_aac.mp4");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{}, "no command given"},
        {{"convert", file}, "unknown command 'convert'"},
        {{"info"}, "info needs a media file"},
        {{"frames", file}, "frames needs --out"},
        {{"info", file, "--count", "3"}, "--count does not go with info"},
        {{"frames", file, "--out", "x", "--count", "0"}, "--count takes a whole number from 1"},
    };
    for (const Case& c : cases) {
        RunResult run = runTool(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(contains(run.output, "reelhost: " + c.message)) << run.output;
        EXPECT_TRUE(contains(run.output, "Try 'reelhost --help'.")) << run.output;
    }
    // Help is asked for without a media file or --out, each of which is an error without --help,
    // so it has to take precedence over those checks.
    RunResult help = runTool({"frames", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(contains(help.output, "Exit codes:")) << help.output;
}

}  // namespace
}  // namespace reeltest
