// reelhost frames: every image holds exactly the frame the host library receives for the
// same time, and is named by that frame's time stamp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "contract/worker_contract.h"
#include "host/reelhost/frame_picker.h"
#include "host/reelhost/time_text.h"
#include "tool_run.h"

namespace reeltest {
namespace {

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

std::size_t filesIn(const std::string& folder) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) count += entry.is_regular_file();
    return count;
}

TEST(ToolFrames, PngFramesFromAStartAreTheFramesTheHostReceives) {
    TempDir out;
    RunResult run =
        runTool({"frames", fixturePath("h264_aac.mp4"), "--start", "1", "--count", "3", "--out", out.path()});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    HostReference host(fixturePath("h264_aac.mp4"));
    ASSERT_TRUE(host.ready());
    auto frames = host.framesFrom(1.0, 3);
    ASSERT_EQ(frames.size(), 3u);
    std::vector<std::string> listed = linesOf(run.output);
    ASSERT_EQ(listed.size(), 3u) << run.output;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::string name = out.file(reel::tool::frameFileStem(frames[i].time) + ".png");
        EXPECT_EQ(listed[i], name);
        DecodedImage image = decodePng(name);
        EXPECT_EQ(colourDifference(image, frames[i].bytes, host.video().width, host.video().height), "")
            << "frame " << i << " at " << frames[i].time << " s";
    }
    EXPECT_EQ(listed[0], out.file("frame-00-00-01.000.png"));
    EXPECT_EQ(listed[2], out.file("frame-00-00-01.080.png"));
}

// Two and a half seconds apart in a file with a ten-second GOP: each frame is reached by a
// seek that decodes from far back, and must still be the exact frame.
TEST(ToolFrames, BmpFramesEverySoManySecondsAreTheHostsBytesAsTheyCame) {
    TempDir out;
    RunResult run = runTool({"frames", fixturePath("h264_longgop.mp4"), "--start", "0.5", "--every", "2.5", "--count",
                             "4", "--format", "bmp", "--out", out.path()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_EQ(linesOf(run.output).size(), 4u) << run.output;

    HostReference host(fixturePath("h264_longgop.mp4"));
    ASSERT_TRUE(host.ready());
    const int width = host.video().width, height = host.video().height;
    for (int i = 0; i < 4; ++i) {
        double seconds = 0.5 + 2.5 * i;
        auto frames = host.framesFrom(seconds, 1);
        ASSERT_EQ(frames.size(), 1u) << "at " << seconds << " s";
        // 0.5 s at 25 fps is frame 12.5, rounded up: stamped 0.52.
        EXPECT_EQ(reel::contract::positionAt(25.0, frames[0].time), reel::contract::positionAt(25.0, seconds));
        std::string bmp = readFile(out.file(reel::tool::frameFileStem(frames[0].time) + ".bmp"));
        ASSERT_EQ(bmp.size(), 54u + 4u * static_cast<std::size_t>(width * height))
            << "the frame at " << seconds << " s";
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        EXPECT_EQ(le32(bmp, 2), bmp.size());
        EXPECT_EQ(le32(bmp, 10), 54u);
        EXPECT_EQ(le32(bmp, 18), static_cast<std::uint32_t>(width));
        EXPECT_EQ(le32(bmp, 22), static_cast<std::uint32_t>(height));  // positive: bottom row first
        EXPECT_EQ(le32(bmp, 28) & 0xffff, 32u);
        EXPECT_EQ(le32(bmp, 30), 0u);  // uncompressed
        std::string pixels = bmp.substr(54);
        auto differ = std::mismatch(pixels.begin(), pixels.end(), frames[0].bytes.begin());
        EXPECT_TRUE(differ.first == pixels.end())
            << "the frame at " << seconds << " s differs at byte " << (differ.first - pixels.begin());
    }
}

// --at: the frames of shuffled and repeated times (two of them on one frame) in one pass, each
// written once with the bytes of a seek to its time, on an odd width; a time past the end is
// named and the others still written.
TEST(ToolFrames, FramesAtGivenTimesAreThoseOfASeekToEachEvenPastAnEnd) {
    TempDir out;
    const std::vector<double> times = {1.5, 0.0, 1.5, 9.0, 0.52, 0.5, 1.96};
    RunResult run = runTool({"frames", fixturePath("vp8_347x199.webm"), "--at", "1.5,0,1.5,9,0.52,0.5,1.96", "--format",
                             "bmp", "--out", out.path()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("reelhost: no frame 225 (9 s): the video stream ends before it"), std::string::npos)
        << run.output;

    std::vector<std::string> expected;  // the files, each once, in the order the times name them
    for (double seconds : times) {
        // A session of its own for each: a reader that found the end stays there.
        HostReference host(fixturePath("vp8_347x199.webm"));
        ASSERT_TRUE(host.ready());
        auto frames = host.framesFrom(seconds, 1);
        if (frames.empty()) continue;  // past the end
        const std::string name = out.file(reel::tool::frameFileStem(frames[0].time) + ".bmp");
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) expected.push_back(name);
        const std::string pixels = readFile(name).substr(54);
        auto differ = std::mismatch(pixels.begin(), pixels.end(), frames[0].bytes.begin(), frames[0].bytes.end());
        EXPECT_TRUE(differ.first == pixels.end() && pixels.size() == frames[0].bytes.size())
            << "the frame at " << seconds << " s differs at byte " << (differ.first - pixels.begin());
    }
    std::vector<std::string> listed;
    for (const std::string& line : linesOf(run.output))
        if (line.rfind("reelhost:", 0) != 0) listed.push_back(line);
    EXPECT_EQ(listed, expected) << run.output;
    EXPECT_EQ(expected.size(), 4u);  // 1.5, 0, 0.52 (and 0.5), 1.96
    EXPECT_EQ(filesIn(out.path()), expected.size());
}

TEST(ToolFrames, WithoutACountEveryFrameToTheEndIsWritten) {
    TempDir out;
    RunResult run = runTool({"frames", fixturePath("video_only.mp4"), "--format", "bmp", "--out", out.file("all")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    HostReference host(fixturePath("video_only.mp4"));
    ASSERT_TRUE(host.ready());
    auto frames = host.framesFrom(-1, 1000);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(filesIn(out.file("all")), frames.size());
    EXPECT_EQ(linesOf(run.output).back(), out.file("all/" + reel::tool::frameFileStem(frames.back().time) + ".bmp"));
}

}  // namespace
}  // namespace reeltest
