// How the command line fills the worker's state. What it prints and returns as a program
// is in command_line_run_test.cpp.

#include "worker/command_line.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "contract/worker_contract.h"
#include "worker/output.h"

namespace reeldeck {
namespace {

// Puts a program name first, as main would receive it. Unlike main's list, this one has no null
// pointer at its end, so the count passed along is the parser's only bound.
StepResult parse(const std::vector<std::string>& arguments, CommandLine& state) {
    std::vector<const char*> argv{"reeldeck"};
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data(), state);
}

// Both file options write the same path, so the later one replaces the path and the mode together.
TEST(WorkerCommandLine, LastOccurrenceWinsAndTheLaterFileOptionDecidesTheMode) {
    CommandLine state;
    ASSERT_TRUE(
        parse({"-i", "a.mp4", "-t", "1", "-p", "v1,a1", "-r", "b.mp4", "-t", "2.5", "-p", "v2,a2"}, state).succeeded);
    EXPECT_TRUE(state.streamMode);
    EXPECT_EQ(state.mediaPath, "b.mp4");
    EXPECT_EQ(state.startTime, 2.5);
    EXPECT_EQ(state.videoPipeName, "v2");
    EXPECT_EQ(state.audioPipeName, "a2");

    CommandLine reportState;
    ASSERT_TRUE(parse({"-r", "b.mp4", "-i", "c.mp4"}, reportState).succeeded);
    EXPECT_FALSE(reportState.streamMode);
    EXPECT_EQ(reportState.mediaPath, "c.mp4");
}

// "-report" acts as -r and "-time" as -t; the letters after the second character are ignored.
TEST(WorkerCommandLine, OnlyTheSecondCharacterOfAnOptionCounts) {
    CommandLine state;
    ASSERT_TRUE(parse({"-report", "a b.mp4", "-time", "3"}, state).succeeded);
    EXPECT_TRUE(state.streamMode);
    EXPECT_EQ(state.mediaPath, "a b.mp4");
    EXPECT_EQ(state.startTime, 3.0);
}

// Everything after the first comma belongs to the audio name, further commas included. Empty names
// pass here; it is the running program that refuses them, after it has opened the file.
TEST(WorkerCommandLine, PipeNamesSplitAtTheFirstComma) {
    struct Case {
        std::string value, video, audio;
    };
    // Long enough to show a name being cut by a small fixed buffer.
    const std::string longName(1500, 'v');
    for (const Case& c : std::vector<Case>{{"a,b,c", "a", "b,c"},
                                           {"a,", "a", ""},
                                           {",b", "", "b"},
                                           {"NULL,NULL", "NULL", "NULL"},
                                           {longName + ",x", longName, "x"}}) {
        CommandLine state;
        ASSERT_TRUE(parse({"-r", "f", "-p", c.value}, state).succeeded) << c.value;
        EXPECT_EQ(state.videoPipeName, c.video) << c.value;
        EXPECT_EQ(state.audioPipeName, c.audio) << c.value;
    }
}

// The value is slots, width and height, in that order, and exactly three numbers are taken.
TEST(WorkerCommandLine, TheFrameRingTakesTwoSlotsAtLeastAndItsFrameSize) {
    CommandLine state;
    ASSERT_TRUE(parse({"-r", "f", "-m", "3,1920,1080"}, state).succeeded);
    EXPECT_EQ(state.ring.slots, 3);
    EXPECT_EQ(state.ring.width, 1920);
    EXPECT_EQ(state.ring.height, 1080);
    // Each text breaks one rule: fewer than two slots, no number, too few or too many fields, a
    // size below 1, or one past 1920 by 1080. The last is 2^32 + 2, which would pass as 2 slots if
    // it were cut to 32 bits.
    for (const char* layout : {"1,64,64", "0,64,64", "-2,64,64", "many", "3", "3,64", "3,0,64", "3,64,-1", "3,1921,64",
                               "3,64,1081", "3,64,64,1", "4294967298,64,64"}) {
        CommandLine refused;
        const StepResult result = parse({"-r", "f", "-m", layout}, refused);
        EXPECT_FALSE(result.succeeded) << layout;
        EXPECT_EQ(result.line, "ERROR: Usage 4") << layout;
    }
}

// -k carries what reelport formats; text that is no list keeps the numbers before it.
TEST(WorkerCommandLine, FalseRestartPointsAreAListOfTimestamps) {
    // The last value is 2^53 + 1, which a double cannot hold: read through floating point it would
    // come back as 9007199254740992. The negative one shows that a minus sign is accepted.
    const std::vector<std::int64_t> timestamps = {-3003, 0, 25, 9007199254740993};
    CommandLine state;
    const std::string text = reel::contract::formatTimestamps(timestamps);
    ASSERT_TRUE(parse({"-r", "f", "-k", text.c_str()}, state).succeeded);
    EXPECT_EQ(state.falseRestarts, timestamps) << text;
    struct Case {
        const char* text;
        std::vector<std::int64_t> timestamps;
    };
    // Reading stops at the first fault, so the 9 after "x" or after an empty field is not picked
    // up. The parse still succeeds, unlike a bad -m or -f value, which ends in a usage error.
    for (const Case& c : std::vector<Case>{{"", {}}, {"7", {7}}, {"7,x,9", {7}}, {"7,,9", {7}}, {"x", {}}}) {
        CommandLine partial;
        ASSERT_TRUE(parse({"-r", "f", "-k", c.text}, partial).succeeded) << c.text;
        EXPECT_EQ(partial.falseRestarts, c.timestamps) << c.text;
    }
}

// The positions stay unset unless -f is given; a start time from -t does not fill them in.
TEST(WorkerCommandLine, StartPositionsAreAFrameAndASampleFrame) {
    CommandLine state;
    ASSERT_TRUE(parse({"-r", "f", "-f", "300,110250"}, state).succeeded);
    ASSERT_TRUE(state.startPositions);
    EXPECT_EQ(state.startPositions->frame, 300);
    EXPECT_EQ(state.startPositions->sample, 110250);
    CommandLine none;
    ASSERT_TRUE(parse({"-r", "f", "-t", "2"}, none).succeeded);
    EXPECT_FALSE(none.startPositions);
    // Both numbers are required, neither may be negative, and nothing may follow them. An empty
    // value is an error here, though for -k it is an empty list.
    for (const char* wrong : {"300", "300,", "300,1,2", "-1,5", "x,5", ""}) {
        CommandLine refused;
        const StepResult result = parse({"-r", "f", "-f", wrong}, refused);
        EXPECT_FALSE(result.succeeded) << wrong;
        EXPECT_EQ(result.line, "ERROR: Usage 5") << wrong;
    }
}

// Only the value "1" turns seeking on. Other text is no error and leaves it off, and a later -s
// overrides an earlier one.
TEST(WorkerCommandLine, ARunCanBeSoughtOnlyWhenAskedWithOne) {
    struct Case {
        std::vector<std::string> arguments;
        bool seekable;
    };
    const Case cases[] = {{{"-r", "f"}, false},
                          {{"-r", "f", "-s", "1"}, true},
                          {{"-r", "f", "-s", "0"}, false},
                          {{"-r", "f", "-s", "yes"}, false},
                          {{"-r", "f", "-s", "1", "-s", "0"}, false}};
    for (const Case& c : cases) {
        CommandLine state;
        ASSERT_TRUE(parse(c.arguments, state).succeeded);
        EXPECT_EQ(state.seekable, c.seekable) << c.arguments.size() << " arguments";
    }
}

// An empty value still counts as a file given, so the parser must not use an empty path as its
// sign that the option was absent.
TEST(WorkerCommandLine, AnEmptyPathIsStillAFile) {
    CommandLine state;
    EXPECT_TRUE(parse({"-i", ""}, state).succeeded);
    EXPECT_EQ(state.mediaPath, "");
}

// The -r has no value, and the earlier a.mp4 must not be used in its place: the run would
// otherwise go on in a mode the arguments did not complete.
TEST(WorkerCommandLine, ATrailingFileOptionUnsetsAnEarlierFile) {
    CommandLine state;
    const StepResult result = parse({"-i", "a.mp4", "-r"}, state);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.line, "ERROR: No file specified");
}

// The block runs in a child process, and the test passes only if that child exits with the
// expected code and line. The handler has to be installed before the vector asks for 2^50 bytes.
// Printing an element uses the memory, so that the allocation is not optimised away; if it
// succeeded, the child would reach the end of the block and the test would fail.
TEST(WorkerOutOfMemory, AnAllocationThatCannotBeHadEndsTheWorkerWithItsErrorLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reports a failed allocation itself";
#endif
    // The line goes to standard output, which the child sends to standard error here so that
    // the death test can see it.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            endOnOutOfMemory();
            std::vector<char> petabyte(std::size_t{1} << 50);
            std::printf("%c", petabyte[0]);
        },
        testing::ExitedWithCode(kExitFailure), "ERROR: Out of memory");
}

}  // namespace
}  // namespace reeldeck
