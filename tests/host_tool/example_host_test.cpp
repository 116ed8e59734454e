// The minimal host of docs/example_host.cpp against the real reelport: it receives what the
// host library receives, and cleans up its shared memory and semaphores.

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>

#include "platform/pipe_io.h"
#include "platform/process.h"
#include "tool_run.h"

namespace reeltest {
namespace {

// Runs the example_host program as a child process and checks the text it prints against frames
// fetched independently through HostReference. Pictures are compared by time, size and byte sum,
// because the child passes on text and not pixels. The child's process id ties a run to its names
// in /dev/shm, which must be gone once it has exited. One test covers a readable file, the other a
// missing one.
unsigned long long byteSum(const std::string& bytes) {
    unsigned long long sum = 0;
    for (char b : bytes) sum += static_cast<unsigned char>(b);
    return sum;
}

std::string line(const char* format, double time, std::size_t amount, unsigned long long sum) {
    // The format must take a double, an unsigned and an unsigned long long, in that order. The
    // cast is needed because a variadic call does not convert a size_t to what %u reads.
    char text[160];
    std::snprintf(text, sizeof text, format, time, static_cast<unsigned>(amount), sum);
    return text;
}

// Whether /dev/shm still holds the block ("example-host-PID") or a semaphore
// ("sem.example-host-PID-...") of the example run with process id `pid`.
bool namesLeftBy(int pid) {
    const std::string block = "example-host-" + std::to_string(pid);
    // The closing dash ends the process id, so a search for 12 does not match a semaphore of
    // process 123. The block has nothing after its id and is compared whole.
    const std::string semaphores = "sem." + block + "-";
    bool found = false;
    if (DIR* dir = opendir("/dev/shm")) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            found = found || name == block || name.rfind(semaphores, 0) == 0;
        }
        closedir(dir);
    }
    return found;
}

TEST(ExampleHost, ReadsWhatTheHostLibraryReadsAndCleansUp) {
    const std::string file = fixturePath("h264_aac.mp4");
    platform::SpawnRequest request;
    request.arguments = {programPath("example_host"), programPath("reelport"), file};
    request.captureStdout = true;
    auto child = platform::spawnProcess(request);
    ASSERT_TRUE(child);
    std::string output;
    char buffer[4096];
    // Stdout is drained before waiting for the exit: a child blocked on a full pipe would never
    // end, and waitForExit(-1) would not return.
    for (platform::IoResult got;
         (got = platform::readSome(child->stdoutFd(), buffer, sizeof buffer)).status == platform::Status::Ok;)
        output.append(buffer, got.bytes);
    const int pid = child->pid();
    auto status = child->waitForExit(-1);
    ASSERT_TRUE(status && status->exited);
    ASSERT_EQ(status->code, 0) << output;

    HostReference host(file);
    ASSERT_TRUE(host.ready());
    auto frames = host.framesFrom(-1, 3);
    ASSERT_EQ(frames.size(), 3u);
    auto seekFrame = host.framesFrom(2.0, 1);
    ASSERT_EQ(seekFrame.size(), 1u);

    std::vector<std::string> expected = {
        "duration 4.000 s, 2 streams",
        "stream 0: video 320x240 at 25.000 fps",
        "stream 1: audio 48000 Hz, 2 channels, 16 bits",
    };
    const char* frameLine = "frame at %.3f s: %u bytes, byte sum %llu";
    for (const auto& frame : frames)
        expected.push_back(line(frameLine, frame.time, frame.bytes.size(), byteSum(frame.bytes)));
    std::vector<std::string> lines = linesOf(output);
    ASSERT_EQ(lines.size(), 12u) << output;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), expected);
    EXPECT_EQ(lines[6].rfind("chunk at 0.000 s: 4800 sample frames, byte sum ", 0), 0u) << lines[6];
    EXPECT_EQ(lines[8], "after a seek to 2.000 s:");
    EXPECT_EQ(lines[9], line(frameLine, seekFrame[0].time, seekFrame[0].bytes.size(), byteSum(seekFrame[0].bytes)));
    EXPECT_EQ(lines.back(), "reelport ended with exit code 0");
    EXPECT_FALSE(namesLeftBy(pid));
}

TEST(ExampleHost, SaysWhenReelportCannotOpenTheFileAndLeavesNothing) {
    TempDir folder;
    // Stdout is not captured here, so there is no pipe to drain before the wait.
    platform::SpawnRequest request;
    request.arguments = {programPath("example_host"), programPath("reelport"), folder.file("missing.mp4")};
    auto child = platform::spawnProcess(request);
    ASSERT_TRUE(child);
    int pid = child->pid();
    auto status = child->waitForExit(-1);
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 1);
    EXPECT_FALSE(namesLeftBy(pid));
}

}  // namespace
}  // namespace reeltest
