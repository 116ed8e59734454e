// reelhost info and probe: what reelport reports through the block, and its probe mode's
// verdict, line by line.

#include <gtest/gtest.h>

#include "tool_run.h"

namespace reeltest {
namespace {

TEST(ToolInfo, ReportsDurationStreamsFormatsAndColours) {
    // Every clip below but the HDR one carries no colour tags.
    const std::string untagged =
        "stream 0 colour: unknown matrix, unknown range, unknown primaries, unknown transfer, 8 bits -> BT.601 limited";
    struct Case {
        const char* fixture;
        std::vector<std::string> lines;  // after the file line
    } cases[] = {
        {"h264_aac.mp4",
         {"duration: 4.000000 s", "streams: 2",
          "stream 0: video, 320x240, 25.000 fps (0.040000 s per frame), aspect 4:3, 32 bits per pixel", untagged,
          "stream 1: audio, 48000 Hz, 2 channels, 16 bits per sample"}},
        // Six channels reach the host as stereo.
        {"audio_51.m4a",
         {"duration: 3.000000 s", "streams: 1", "stream 0: audio, 48000 Hz, 2 channels, 16 bits per sample"}},
        {"dv_wide.dv",
         {"duration: 2.000000 s", "streams: 2",
          "stream 0: video, 720x576, 25.000 fps (0.040000 s per frame), aspect 16:9, 32 bits per pixel", untagged,
          "stream 1: audio, 48000 Hz, 2 channels, 16 bits per sample"}},
        // Stored on their side (320x180, 1920x1080) and turned upright by their display matrix.
        {"rotate_90.mp4",
         {"duration: 1.000000 s", "streams: 1",
          "stream 0: video, 180x320, 25.000 fps (0.040000 s per frame), aspect 9:16, 32 bits per pixel", untagged}},
        {"rotate_270.mp4",
         {"duration: 1.000000 s", "streams: 1",
          "stream 0: video, 180x320, 25.000 fps (0.040000 s per frame), aspect 9:16, 32 bits per pixel", untagged}},
        {"portrait_1080x1920.mp4",
         {"duration: 0.400000 s", "streams: 1",
          "stream 0: video, 607x1080, 25.000 fps (0.040000 s per frame), aspect 9:16, 32 bits per pixel", untagged}},
        // HDR as phones record it.
        {"colour_pq.mp4",
         {"duration: 0.600000 s", "streams: 1",
          "stream 0: video, 320x180, 25.000 fps (0.040000 s per frame), aspect 16:9, 32 bits per pixel",
          "stream 0 colour: bt2020nc matrix, limited range, bt2020 primaries, smpte2084 transfer, 10 bits -> "
          "tone-mapped from PQ"}},
    };
    for (const Case& c : cases) {
        RunResult run = runTool({"info", fixturePath(c.fixture)});
        EXPECT_EQ(run.exitCode, 0) << c.fixture << "\n" << run.output;
        std::vector<std::string> expected = {"file: " + fixturePath(c.fixture)};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(linesOf(run.output), expected) << c.fixture;
    }
}

// The verdict is reelport's probe mode; the properties are what reelport reports through
// the block when it opens the file, as `info` shows them.
TEST(ToolProbe, GivesTheVerdictAndWhatReelportReports) {
    struct Case {
        const char* fixture;
        std::vector<std::string> lines;  // after the file line
    } cases[] = {
        {"h264_aac.mp4",
         {"importable: yes", "duration: 4.000000 s", "streams: 2", "video: 320x240, 25.0000 fps, aspect 4:3",
          "audio: 48000 Hz, 2 channels, 16 bits per sample"}},
        // The track header asks for less than the coded 352x288: the host gets the 320x240.
        {"h263.mov",
         {"importable: yes", "duration: 2.000000 s", "streams: 1", "video: 320x240, 25.0000 fps, aspect 11:9",
          "audio: none"}},
        {"audio_51.m4a",
         {"importable: yes", "duration: 3.000000 s", "streams: 1", "video: none",
          "audio: 48000 Hz, 2 channels, 16 bits per sample"}},
    };
    for (const Case& c : cases) {
        RunResult run = runTool({"probe", fixturePath(c.fixture)});
        EXPECT_EQ(run.exitCode, 0) << c.fixture << "\n" << run.output;
        std::vector<std::string> expected = {"file: " + fixturePath(c.fixture)};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(linesOf(run.output), expected) << c.fixture;
    }
}

TEST(ToolProbe, AFileReelportCannotOpenGetsTheVerdictAndAnswersThree) {
    RunResult run = runTool({"probe", fixturePath("random.bin")});
    EXPECT_EQ(run.exitCode, 3) << run.output;
    std::vector<std::string> expected = {
        "file: " + fixturePath("random.bin"),
        "importable: no",
        "reelhost: " + fixturePath("random.bin") + " cannot be imported: reelport could not open it",
    };
    EXPECT_EQ(linesOf(run.output), expected);
}

// Both the verdict and the properties come from the reelport named: this one has no probe
// mode (its verdict is "no") and serves a described source, which no reeldeck could read.
TEST(ToolProbe, AsksTheNamedReelportOnly) {
    TempDir folder;
    const std::string file = folder.file("clip.fake");
    writeFile(file, "duration 2.5\nstreams 2 1\n");
    RunResult run = runTool({"probe", file, "--server", programPath("reelport_fake")});
    EXPECT_EQ(run.exitCode, 3) << run.output;
    std::vector<std::string> expected = {
        "file: " + file,
        "importable: no",
        "duration: 2.500000 s",
        "streams: 2",
        "video: 8x4, 25.0000 fps, aspect 4:3",
        "audio: 8000 Hz, 2 channels, 16 bits per sample",
        "reelhost: " + file + " cannot be imported",
    };
    EXPECT_EQ(linesOf(run.output), expected);
}

}  // namespace
}  // namespace reeltest
