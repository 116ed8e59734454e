// The probe against the real worker and the shared media fixtures.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "probe/container_sniffers.h"
#include "probe/property_corrections.h"
#include "probe/video_properties.h"
#include "record_text.h"
#include "test_support.h"

namespace {

using reeltest::fixturePath;

// Each fixture is checked twice: the sniffer's own answer first, then the ratio that
// FixVideoProperties makes of it. The record carries just a path, a format and the aspect 0:1, so
// the ratio can come only from the file: flag 1 gives 16:9 and flag 0 gives 4:3.
TEST(DvFixtures, AspectFollowsTheRealWidescreenFlag) {
    const struct {
        const char* file;
        int flag;
        int aspectX, aspectY;
    } cases[] = {
        {"dv_wide.dv", 1, 16, 9},
        {"dv_normal.dv", 0, 4, 3},
        {"dv_wide.avi", 1, 16, 9},
        {"dv_normal.avi", 0, 4, 3},
    };
    for (const auto& c : cases) {
        const std::string path = fixturePath(c.file);
        EXPECT_EQ(reel::DVIsWidescreen(path.c_str()), c.flag) << c.file;
        // A report that leaves the aspect open, as an older decoder's did.
        reel::VideoProperties p{};
        std::strcpy(p.path, path.c_str());
        std::strcpy(p.videoFormat, "dvvideo");
        p.videoAspectRatioY = 1;
        reel::FixVideoProperties(p);
        EXPECT_EQ(p.videoAspectRatioX, c.aspectX) << c.file;
        EXPECT_EQ(p.videoAspectRatioY, c.aspectY) << c.file;
    }
}

// The record is compared as one line of text. In the H.263 case the crop is the coded size less
// the shown one, 352 - 320 = 32 and 288 - 240 = 48, while the reported aspect 11:9 stays because
// both its terms are set. The sound file has no video, and its 16:9 is the ratio a record without
// one is given.
TEST(GetVideoProperties, FillsTheRecordFromTheWorkersReportCorrected) {
    const struct {
        const char* file;
        std::string expected;
    } cases[] = {
        // Coded 352x288, shown as the 320x240 of its track header.
        {"h263.mov",
         "type='mov,mp4,m4a,3gp,3g2,mj2' video='h263' 25.000000 fps 320x240 of 352x288 crop 0,0,32,48 aspect 11:9 "
         "duration 2.000000 audio='' 0 Hz 0 ch 0 bit reserved 0"},
        {"mjpeg.avi",
         "type='avi' video='mjpeg' 25.000000 fps 320x240 of 320x240 crop 0,0,0,0 aspect 4:3 duration 3.000000 "
         "audio='pcm_s16le' 48000 Hz 2 ch 16 bit reserved 0"},
        {"audio_mono_11025.wav",
         "type='' video='' 0.000000 fps 0x0 of 0x0 crop 0,0,0,0 aspect 16:9 duration 3.000000 "
         "audio='pcm_s16le' 11025 Hz 2 ch 16 bit reserved 0"},
    };
    for (const auto& c : cases) {
        const std::string path = fixturePath(c.file);
        reel::VideoProperties p{};
        ASSERT_EQ(reel::GetVideoProperties(path.c_str(), p), 1) << c.file;
        EXPECT_EQ(probetest::recordText(p), c.expected) << c.file;
        // recordText leaves the path out, so it needs its own check.
        EXPECT_STREQ(p.path, path.c_str());
    }
}

// The two failures differ: a missing file in an existing folder still counts as a probe, with
// empty formats that IsVideoSupported rejects, whereas a missing folder makes the call itself
// return 0.
TEST(GetVideoProperties, AMissingFileIsProbedEmptyAndAMissingFolderFails) {
    reeltest::TempDir dir;
    reel::VideoProperties missingFile{};
    ASSERT_EQ(reel::GetVideoProperties(dir.file("missing.mp4").c_str(), missingFile), 1);
    EXPECT_STREQ(missingFile.videoFormat, "");
    EXPECT_STREQ(missingFile.audioFormat, "");
    EXPECT_EQ(reel::IsVideoSupported(missingFile), 0);

    reel::VideoProperties missingFolder;
    // Filling the record with a nonzero pattern first proves that the failed call clears it, since
    // a record that started at zero would pass untouched.
    std::memset(&missingFolder, 0x5A, sizeof missingFolder);
    EXPECT_EQ(reel::GetVideoProperties(dir.file("missing/clip.mp4").c_str(), missingFolder), 0);
    const reel::VideoProperties zero{};
    EXPECT_EQ(std::memcmp(&missingFolder, &zero, sizeof zero), 0) << "a failed probe leaves the record all zero";
}

// Runs the real program with the arguments given and returns its exit code. The checks in here do
// not stop the test, so the caller still gets a code to compare after one fails.
int probeExitCode(const std::vector<std::string>& arguments, const std::string& workingDirectory = "") {
    std::vector<std::string> command = {reeltest::programPath("reelport")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    reeltest::RunResult run = reeltest::runProgram(command, workingDirectory);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.output, "") << "probe mode prints nothing";
    return run.exitCode;
}

// Exit code 1 means the file can be imported and 0 that it cannot. DV is refused inside AVI but
// accepted raw, and a missing or unreadable file ends as 0 like an unsupported one.
TEST(ProbeMode, ExitCodeSaysWhetherAFileCanBeImported) {
    const struct {
        const char* file;
        int exitCode;
    } cases[] = {
        {"dv_wide.avi", 0},  {"dv_wide.dv", 1},  {"audio_mono_11025.wav", 1}, {"video_only.mp4", 1},
        {"h264_aac.mp4", 1}, {"missing.mp4", 0}, {"random.bin", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(probeExitCode({"-i", fixturePath(c.file)}), c.exitCode) << c.file;
    // The path is 5016 characters long, more than the 4096 that Linux allows, and must lead to a
    // plain 0.
    EXPECT_EQ(probeExitCode({"-i", "/" + std::string(5000, 'd') + "/video_only.mp4"}), 0) << "a path too long";
}

TEST(ProbeMode, OtherTailsGoToTheServerAndEndWithZero) {
    const std::string folder = fixturePath("");
    // Each names an importable file, so only the server's answer can be 0.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"-i"}, {"-ivideo_only.mp4"}, {"-I", "video_only.mp4"}, {"-i\tvideo_only.mp4"}})
        EXPECT_EQ(probeExitCode(arguments, folder), 0) << arguments[0];
    // The counterpart to the loop: the same folder and file with a proper "-i" give 1, so the
    // zeros above come from the form of the arguments.
    EXPECT_EQ(probeExitCode({"-i", "video_only.mp4"}, folder), 1);
}

// No shell stands between the test and the program, so the quotes written here arrive as
// characters of the argument and the program has to strip them itself.
TEST(ProbeMode, QuotesAndBlanksAroundThePathGoAndThoseInsideStay) {
    reeltest::TempDir dir;
    const std::string clip = reeltest::readFile(fixturePath("video_only.mp4"));
    const std::string spaced = dir.file("my clip.mp4");
    reeltest::writeFile(spaced, clip);
    EXPECT_EQ(probeExitCode({"-i", "\"" + spaced + "\""}), 1);
    // Quotes need not pair up: two before the path and one after it all go, along with the blanks
    // outside them.
    EXPECT_EQ(probeExitCode({"-i", "   \"\"" + spaced + "\"  "}), 1);
    EXPECT_EQ(probeExitCode({"-i", dir.file("my"), "clip.mp4"}), 1) << "arguments joined by one blank";
    // Only "my clip.mp4" with one blank exists, so squeezing two blanks into one would find it and
    // give 1.
    EXPECT_EQ(probeExitCode({"-i", dir.file("my  clip.mp4")}), 0) << "a blank inside must not be squeezed";
    EXPECT_EQ(probeExitCode({"-i", "\"\""}), 0) << "an empty path";
}

TEST(ProbeMode, APathCannotAddOptionsToTheWorker) {
    reeltest::TempDir dir;
    const std::string clip = reeltest::readFile(fixturePath("video_only.mp4"));
    // Were these names split or read as options, the worker would stream or fail instead of
    // reporting on the file.
    reeltest::writeFile(dir.file("-r"), clip);
    // The name must be relative, hence the working directory: with a folder in front it would
    // start with '/' and no longer look like an option.
    EXPECT_EQ(probeExitCode({"-i", "-r"}, dir.path()), 1) << "a bare name that looks like an option";
    // Here the danger lies inside the path. The second name closes a quote, adds " -r " and opens
    // another, which would split a command line put together with quotes; the third has an option
    // after a blank.
    for (const std::string name : {"-i", "clip.mp4\" -r \"clip.mp4", "x -p a,b"}) {
        reeltest::writeFile(dir.file(name), clip);
        EXPECT_EQ(probeExitCode({"-i", dir.file(name)}), 1) << name;
    }
}

}  // namespace
