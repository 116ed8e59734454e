/*
 * Opens, reads and closes worker runs against a FakeMedia, whose script text sets how the worker
 * behaves. A successful open returns 1 and fills the StreamingRun with a worker and two pipes; a
 * read returns 1 only when it got the full amount, and puts the bytes it did get into count.
 * Closing must empty the run and leave no child process. Run numbers keep counting from one run to
 * the next, so the tests read the current number from the worker's arguments and expect later ones
 * relative to it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_worker.h"
#include "platform/named_pipe.h"
#include "platform/process.h"
#include "source/streaming_run.h"

namespace {

using reeltest::FakeMedia;
using reeltest::hasNoChildren;

// The run number in a pipe-name argument "KQVideoImporterVideo-<pid>-<run>,...".
int runNumberOf(const std::string& pipeNames) {
    auto comma = pipeNames.find(',');
    // Searching backwards from the comma finds the last dash of the video name and ignores those
    // of the audio name: "KQVideoImporterVideo-812-3,..." gives 3.
    auto dash = pipeNames.rfind('-', comma);
    return std::stoi(pipeNames.substr(dash + 1, comma - dash - 1));
}

TEST(StreamingRun, StartsTheWorkerWithOneArgumentPerValueAndNumbersEveryRun) {
    // A name with a leading dash, quotes and spaces: it must reach the worker as one unchanged
    // argument, neither split nor stripped of its quotes.
    FakeMedia media("", "-my \"clip\" 1.txt");
    std::string pid = std::to_string(platform::currentProcessId());

    reel::StreamingRun run;
    ASSERT_EQ(reel::FFMPEGOpenPipes(media.path().c_str(), 12.5, run), 1);
    auto first = media.workerArguments();
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first[0], platform::currentExecutableDirectory() + "/reeldeck");
    EXPECT_EQ(first[1], "-r");
    EXPECT_EQ(first[2], media.path());
    EXPECT_EQ(first[3], "-t");
    EXPECT_EQ(first[4], "12.500000");
    EXPECT_EQ(first[5], "-p");
    int number = runNumberOf(first[6]);
    EXPECT_EQ(first[6], "KQVideoImporterVideo-" + pid + "-" + std::to_string(number) + ",KQVideoImporterAudio-" + pid +
                            "-" + std::to_string(number));

    // A run that fails uses up its number too.
    media.write("exit 1");
    EXPECT_EQ(reel::FFMPEGOpenPipes(media.path().c_str(), 0.0, run), 0);
    EXPECT_EQ(runNumberOf(media.workerArguments()[6]), number + 1);

    media.write("");
    ASSERT_EQ(reel::FFMPEGOpenPipes(media.path().c_str(), 0.0, run), 1);
    EXPECT_EQ(media.workerArguments()[4], "0.000000");
    EXPECT_EQ(runNumberOf(media.workerArguments()[6]), number + 2);
    reel::FFMPEGClosePipes(run);
}

// A name that another run still holds (on Windows, one of an earlier reelport whose process
// id came back) is skipped: the run takes the next number instead of failing.
TEST(StreamingRun, ANameInUseIsSkippedForTheNextNumber) {
    FakeMedia media("frames 1");
    reel::StreamingRun run;
    ASSERT_EQ(reel::FFMPEGOpenPipes(media.path().c_str(), 0.0, run), 1);
    const int number = runNumberOf(media.workerArguments()[6]);
    const std::string pid = std::to_string(platform::currentProcessId());
    // Holds only the video name of the next number, and keeps it until the test ends, so it is
    // still in use when the second open tries it.
    auto taken = platform::PipeListener::create("KQVideoImporterVideo-" + pid + "-" + std::to_string(number + 1), 4096);
    ASSERT_TRUE(taken);
    ASSERT_EQ(reel::FFMPEGOpenPipes(media.path().c_str(), 0.0, run), 1);
    EXPECT_EQ(runNumberOf(media.workerArguments()[6]), number + 2);
    std::uint8_t frame[32];
    int count = 0;
    // Reading a frame shows that the run with the skipped number works, not just that its name was
    // chosen.
    EXPECT_EQ(reel::FFMPEGReadPipe(run.videoPipe.get(), frame, sizeof frame, count), 1);
    reel::FFMPEGClosePipes(run);
}

TEST(StreamingRun, ReadPipeDeliversExactAmountsThenTheEnd) {
    // Two frames of 8 MB each: more than a socket holds, so each arrives in many pieces.
    FakeMedia media("frame 1920 1080\nframes 2\naudio 1000");
    reel::StreamingRun run;
    ASSERT_EQ(reel::FFMPEGOpenPipes(media.path().c_str(), 0.0, run), 1);

    const int frameBytes = 1920 * 1080 * 4;
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(frameBytes));
    for (int k = 0; k < 2; ++k) {
        // Starts at a value no read can give, so a call that leaves count untouched is noticed.
        int count = -1;
        ASSERT_EQ(reel::FFMPEGReadPipe(run.videoPipe.get(), frame.data(), frameBytes, count), 1) << "frame " << k;
        ASSERT_EQ(count, frameBytes);
        for (std::size_t pixel = 0; pixel < 1920 * 1080; ++pixel) {
            const std::uint8_t* bgra = &frame[pixel * 4];
            // The pixels encode their place: blue is the column and green the row, both modulo
            // 256, and red is the frame. Pixel 2000 is column 80 of row 1 and holds 80, 1, k. Lost
            // or shifted bytes therefore show up at the first wrong pixel.
            ASSERT_TRUE(bgra[0] == pixel % 1920 % 256 && bgra[1] == pixel / 1920 % 256 && bgra[2] == k)
                << "frame " << k << " pixel " << pixel << " holds " << int(bgra[0]) << "," << int(bgra[1]) << ","
                << int(bgra[2]);
        }
    }
    int count = -1;
    // Asking for zero bytes succeeds even though both frames have been read; asking for ten then
    // meets the end.
    EXPECT_EQ(reel::FFMPEGReadPipe(run.videoPipe.get(), frame.data(), 0, count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(reel::FFMPEGReadPipe(run.videoPipe.get(), frame.data(), 10, count), 0);
    EXPECT_EQ(count, 0);

    // 1000 bytes in the pipe: 400 come whole, the next 1000 end short with what is left.
    EXPECT_EQ(reel::FFMPEGReadPipe(run.audioPipe.get(), frame.data(), 400, count), 1);
    EXPECT_EQ(count, 400);
    EXPECT_EQ(reel::FFMPEGReadPipe(run.audioPipe.get(), frame.data(), 1000, count), 0);
    EXPECT_EQ(count, 600);
    // The first read took 400 bytes, which are the values 0 to 199.
    EXPECT_EQ(frame[0], 200 % 256);  // 16-bit value 200 starts the second read

    // An invalid pipe fails like an ended one. count still holds 600 from the read before, so the
    // 0 shows that this call resets it.
    EXPECT_EQ(reel::FFMPEGReadPipe(-1, frame.data(), 10, count), 0);
    EXPECT_EQ(count, 0);
    reel::FFMPEGClosePipes(run);
    EXPECT_TRUE(hasNoChildren());
}

TEST(StreamingRun, FailsWithoutHangingWhenTheWorkerEndsBeforeConnecting) {
    // Exit code 0 is a failure as well, since a run needs both pipes connected. With "connect
    // video" one pipe is connected and must be given up again.
    for (const char* script : {"exit 3", "exit 0", "connect none", "connect video"}) {
        FakeMedia media(script);
        reel::StreamingRun run;
        EXPECT_EQ(reel::FFMPEGOpenPipes(media.path().c_str(), 0.0, run), 0) << script;
        EXPECT_FALSE(run.active()) << script;
        EXPECT_FALSE(run.audioPipe.valid()) << script;
        EXPECT_FALSE(run.worker) << script;
        EXPECT_TRUE(hasNoChildren()) << script;
    }
    FakeMedia missing("");
    missing.remove();
    reel::StreamingRun run;
    EXPECT_EQ(reel::FFMPEGOpenPipes(missing.path().c_str(), 0.0, run), 0);
    EXPECT_TRUE(hasNoChildren());
}

TEST(StreamingRun, ClosingEndsTheWorkerWhetherItStillRunsOrEndedByItself) {
    // With "hold" the worker is still running when the run is closed; without it the worker may
    // have ended already. Either way no child may remain.
    for (const char* script : {"frames 1\nhold", "frames 1"}) {
        FakeMedia media(script);
        reel::StreamingRun run;
        ASSERT_EQ(reel::FFMPEGOpenPipes(media.path().c_str(), 0.0, run), 1) << script;
        std::uint8_t frame[32];
        int count = 0;
        EXPECT_EQ(reel::FFMPEGReadPipe(run.videoPipe.get(), frame, sizeof frame, count), 1) << script;
        reel::FFMPEGClosePipes(run);
        EXPECT_FALSE(run.active()) << script;
        EXPECT_FALSE(run.worker) << script;
        EXPECT_TRUE(hasNoChildren()) << script;
        reel::FFMPEGClosePipes(run);  // an empty run: nothing to do
    }
}

TEST(StreamingRun, OnlyTheSpawnedWorkerCanConnect) {
    // Another process connects to the video pipe before the worker does.
    FakeMedia media("intruder\nframes 1\nhold");
    reel::StreamingRun run;
    ASSERT_EQ(reel::FFMPEGOpenPipes(media.path().c_str(), 0.0, run), 1);
    std::uint8_t frame[32];
    int count = 0;
    ASSERT_EQ(reel::FFMPEGReadPipe(run.videoPipe.get(), frame, sizeof frame, count), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame), 8).find("INTRUDER"), std::string::npos);
    // The picture is four pixels wide and blue holds the column, so pixel 5 has the value 1.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(frame[i * 4], i % 4) << "pixel " << i << " is not the worker's";

    // Once the run is active nobody can connect any more.
    std::string names = media.workerArguments()[6];
    // The argument holds both names with a comma between them; each is tried by itself, as either
    // pipe could have been left open to a second client.
    EXPECT_FALSE(platform::connectNamedPipe(names.substr(0, names.find(',')), 4096));
    EXPECT_FALSE(platform::connectNamedPipe(names.substr(names.find(',') + 1), 4096));
    reel::FFMPEGClosePipes(run);
}

}  // namespace
