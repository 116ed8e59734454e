// reeldeck as a program: command lines and files, with the exact bytes it prints (standard
// error included) and its exit code.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "worker_run.h"

namespace {

using reeltest::fixturePath;
using reeltest::readFile;
using reeltest::writeFile;
using workertest::runWorker;

// One run of the program: `output` must match byte for byte, line ends included, and takes in
// standard error as well as standard output.
struct Case {
    std::vector<std::string> arguments;
    std::string output;
    int exitCode;
};

// Files that FFmpeg opens but the worker cannot use, each made from a fixture.
class WorkerCommandLineRun : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the first test of the suite. A failed ASSERT returns from
    // here at once, so the files after it are not written.
    static void SetUpTestSuite() {
        files_ = std::make_unique<reeltest::TempDir>();

        std::string video = readFile(fixturePath("mjpeg.avi"));
        // The count shows that the fixture really held the code. Both codes have four bytes, so
        // every size and offset in the AVI stays right.
        ASSERT_GT(workertest::replaceAll(video, "MJPG", "QZQZ"), 0);
        writeFile(path("unknown_video.avi"), video);

        // The audio stream's format tag: the first field of the second stream format chunk.
        std::string audio = readFile(fixturePath("mjpeg.avi"));
        // The inner search finds the first format chunk, and 4 steps past its tag so that the
        // outer one finds the second. With no chunk at all, npos + 4 wraps to 3 and the outer
        // search fails too, so one assertion covers both.
        const auto audioFormat = audio.find("strf", audio.find("strf") + 4);
        ASSERT_NE(audioFormat, std::string::npos);
        // The 8 skips the chunk's four-byte tag and four-byte size.
        audio.replace(audioFormat + 8, 2, "\x77\x77");
        writeFile(path("unknown_audio.avi"), audio);

        // Raw pictures of 7 bits per pixel have no pixel format.
        std::string raw = readFile(fixturePath("rawvideo.avi"));
        const auto bitmapHeader = raw.find("strf");
        ASSERT_NE(bitmapHeader, std::string::npos);
        // Bits per pixel lie 14 bytes into the bitmap header, after its size, width, height (4
        // bytes each) and planes (2). The length is given because the little-endian 7 ends in a
        // zero byte, which a plain literal would lose.
        raw.replace(bitmapHeader + 8 + 14, 2, std::string("\x07\x00", 2));
        writeFile(path("bad_raw.avi"), raw);

        std::string wave = readFile(fixturePath("audio_mono_11025.wav"));
        // The channel count is at byte 22 only if the format chunk directly follows the 12-byte
        // RIFF header: 12 + 8 for tag and size + 2 for the format tag.
        ASSERT_EQ(wave.compare(12, 4, "fmt "), 0);
        wave.replace(22, 2, std::string(2, '\0'));  // channel count
        writeFile(path("no_channels.wav"), wave);

        writeFile(path("subtitles.srt"), "1\n00:00:00,000 --> 00:00:01,000\nonly words\n");
    }
    static void TearDownTestSuite() { files_.reset(); }

    // Valid only between the suite's set-up and tear-down. It just builds a name, which is how the
    // tests get the path of a file that does not exist.
    static std::string path(const std::string& name) { return files_->file(name); }

    // A run that does not start ends the whole table, since ASSERT leaves this helper. A wrong
    // output or exit code is recorded and the next case still runs.
    static void expectRuns(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            std::string commandLine = "reeldeck";
            for (const auto& argument : c.arguments) commandLine += " '" + argument + "'";
            const reeltest::RunResult run = runWorker(c.arguments);
            ASSERT_TRUE(run.started) << commandLine;
            EXPECT_EQ(run.output, c.output) << commandLine;
            EXPECT_EQ(run.exitCode, c.exitCode) << commandLine;
        }
    }

    // Static because GoogleTest makes a new fixture object for each test, while the files are made
    // once.
    static std::unique_ptr<reeltest::TempDir> files_;
};

std::unique_ptr<reeltest::TempDir> WorkerCommandLineRun::files_;

// The cases with `missing` or a bad option show that the command line is judged before a file is
// opened: a pipe value without a comma gives Usage 3 although the file does not exist.
TEST_F(WorkerCommandLineRun, UsageErrors) {
    const std::string good = fixturePath("h264_aac.mp4");
    const std::string missing = path("missing.mp4");
    expectRuns({
        {{}, "ERROR: Usage\r\n", 255},
        {{"-i"}, "ERROR: Usage\r\n", 255},
        {{"x", "y"}, "ERROR: Usage 2\r\n", 255},
        {{"-x", "y"}, "ERROR: Usage 2\r\n", 255},
        {{"-I", "y"}, "ERROR: Usage 2\r\n", 255},
        {{"-", "y"}, "ERROR: Usage 2\r\n", 255},
        {{"", "y"}, "ERROR: Usage 2\r\n", 255},
        {{"-i", good, "y", good}, "ERROR: Usage 2\r\n", 255},
        {{"-r", missing, "-p", "ab"}, "ERROR: Usage 3\r\n", 255},
        {{"-t", "5", "-p", "a,b"}, "ERROR: No file specified\r\n", 255},
        {{"-i", good, "-r"}, "ERROR: No file specified\r\n", 255},
        {{"-i", good, "-t"}, "ERROR: Usage\r\n", 255},
        {{"-i", good, "-p"}, "ERROR: Usage\r\n", 255},
    });
}

// The later of -i and -r sets the mode, so pipe names are asked for only when -r comes last. An
// empty name on either side of the comma counts as none.
TEST_F(WorkerCommandLineRun, ModeAndPipeNames) {
    const std::string good = fixturePath("h264_aac.mp4");
    const std::string missing = path("missing.mp4");
    expectRuns({
        {{"-i", good}, workertest::kH264AacReport, 0},
        {{"-i", good, "-t", "x", "-p", "a,b"}, workertest::kH264AacReport, 0},
        {{"-r", good, "-i", good}, workertest::kH264AacReport, 0},
        {{"-info", good}, workertest::kH264AacReport, 0},
        {{"-i", good, "-r", good}, "ERROR: No pipe names specified\r\n", 255},
        {{"-r", good}, "ERROR: No pipe names specified\r\n", 255},
        {{"-r", good, "-p", "a,"}, "ERROR: No pipe names specified\r\n", 255},
        {{"-r", good, "-p", ",b"}, "ERROR: No pipe names specified\r\n", 255},
        // The file is opened before the pipe names are looked at.
        {{"-r", missing}, "", 255},
        {{"-r", missing, "-p", "a,b"}, "", 255},
    });
}

// Both modes must give the same line for the same file. Pipe names are passed so that -r cannot
// end with the complaint about missing names instead.
TEST_F(WorkerCommandLineRun, FilesTheWorkerCannotUse) {
    for (const char* mode : {"-i", "-r"}) {
        SCOPED_TRACE(mode);
        expectRuns({
            {{mode, path("subtitles.srt"), "-p", "a,b"}, "ERROR: Can't find video or audio stream.\r\n", 255},
            {{mode, path("unknown_video.avi"), "-p", "a,b"}, "ERROR: Can't find video decoder.\r\n", 255},
            {{mode, path("bad_raw.avi"), "-p", "a,b"}, "ERROR: Can't open video stream.\r\n", 255},
            {{mode, path("unknown_audio.avi"), "-p", "a,b"}, "ERROR: Can't find audio decoder.\r\n", 255},
            {{mode, path("no_channels.wav"), "-p", "a,b"}, "ERROR: Can't open audio stream.\r\n", 255},
        });
    }
}

}  // namespace
