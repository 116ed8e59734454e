// reelhost info and probe: what reelport reports and what its probe found, line by line.

#include <gtest/gtest.h>

#include "tool_run.h"

namespace reeltest {
namespace {

TEST(ToolInfo, ReportsDurationStreamsAndFormats) {
    struct Case {
        const char* fixture;
        std::vector<std::string> lines;  // after the file line
    } cases[] = {
        {"h264_aac.mp4",
         {"duration: 4.000000 s", "streams: 2",
          "stream 0: video, 320x240, 25.000 fps (0.040000 s per frame), aspect 4:3, 32 bits per pixel",
          "stream 1: audio, 48000 Hz, 2 channels, 16 bits per sample"}},
        // Six channels reach the host as stereo.
        {"audio_51.m4a", {"duration: 3.000000 s", "streams: 1", "stream 0: audio, 48000 Hz, 2 channels, 16 bits per sample"}},
        {"dv_wide.dv",
         {"duration: 2.000000 s", "streams: 2",
          "stream 0: video, 720x576, 25.000 fps (0.040000 s per frame), aspect 16:9, 32 bits per pixel",
          "stream 1: audio, 48000 Hz, 2 channels, 16 bits per sample"}},
        // Stored on their side (320x180, 1920x1080) and turned upright by their display matrix.
        {"rotate_90.mp4",
         {"duration: 1.000000 s", "streams: 1",
          "stream 0: video, 180x320, 25.000 fps (0.040000 s per frame), aspect 9:16, 32 bits per pixel"}},
        {"rotate_270.mp4",
         {"duration: 1.000000 s", "streams: 1",
          "stream 0: video, 180x320, 25.000 fps (0.040000 s per frame), aspect 9:16, 32 bits per pixel"}},
        {"portrait_1080x1920.mp4",
         {"duration: 0.400000 s", "streams: 1",
          "stream 0: video, 607x1080, 25.000 fps (0.040000 s per frame), aspect 9:16, 32 bits per pixel"}},
    };
    for (const Case& c : cases) {
        RunResult run = runTool({"info", fixturePath(c.fixture)});
        EXPECT_EQ(run.exitCode, 0) << c.fixture << "\n" << run.output;
        std::vector<std::string> expected = {"file: " + fixturePath(c.fixture)};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(linesOf(run.output), expected) << c.fixture;
    }
}

TEST(ToolProbe, GivesTheVerdictAndTheProperties) {
    RunResult run = runTool({"probe", fixturePath("h264_aac.mp4")});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> expected = {
        "file: " + fixturePath("h264_aac.mp4"),
        "importable: yes",
        "container: mov,mp4,m4a,3gp,3g2,mj2",
        "duration: 4.000000 s",
        "video: h264, 320x240, 25.0000 fps, aspect 4:3 (decoded 320x240, crop left 0 top 0 right 0 bottom 0)",
        "audio: aac, 48000 Hz, 2 channels, 16 bits per sample",
    };
    EXPECT_EQ(linesOf(run.output), expected);

    // The track header of this file asks for less than the coded picture: the rest is crop.
    run = runTool({"probe", fixturePath("h263.mov")});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("video: h263, 320x240, 25.0000 fps"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("(decoded 352x288, crop left 0 top 0 right 32 bottom 48)"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("audio: none"), std::string::npos) << run.output;
}

TEST(ToolProbe, AFileThatCannotBeImportedAnswersThree) {
    RunResult run = runTool({"probe", fixturePath("random.bin")});
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(run.output.find("importable: no"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("reelhost: " + fixturePath("random.bin") + " cannot be imported"), std::string::npos)
        << run.output;
}

}  // namespace
}  // namespace reeltest
