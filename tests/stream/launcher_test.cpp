// The worker started from a warm launcher does what the worker started directly does: the same
// report bytes and the same stream bytes, from the start and from a start time.

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "platform/launcher.h"
#include "platform/pipe_io.h"
#include "stream_run.h"
#include "test_support.h"

namespace {

using namespace reeltest;

struct Output {
    std::string text;
    int exitCode = -1;
};

Output reportFrom(platform::Launcher& launcher, const std::string& file) {
    platform::SpawnRequest request;
    request.arguments = {programPath("reeldeck"), "-i", file};
    request.captureStdout = true;
    std::optional<platform::ChildProcess> child = launcher.spawn(request);
    EXPECT_TRUE(child) << "the launcher started no worker";
    if (!child) return {};
    Output output;
    char buffer[4096];
    for (platform::IoResult got;
         (got = platform::readSome(child->stdoutFd(), buffer, sizeof buffer)).status == platform::Status::Ok;) {
        output.text.append(buffer, got.bytes);
    }
    const std::optional<platform::ExitStatus> status = child->waitForExit(-1);
    output.exitCode = status && status->exited ? status->code : -1;
    return output;
}

std::size_t digest(const std::string& bytes) { return std::hash<std::string_view>()(bytes); }

// Digests of both pipe streams of one run, read to their ends.
std::pair<std::size_t, std::size_t> streamDigests(const StreamRequest& request) {
    StreamRun run(request);
    EXPECT_TRUE(run.connected());
    const std::string video = run.readAllVideo();
    const std::string audio = run.readAllAudio();
    EXPECT_EQ(run.exitCode(), 0);
    return {digest(video), digest(audio)};
}

TEST(WarmLauncher, ReportsAndStreamsAreTheBytesOfADirectStart) {
    std::optional<platform::Launcher> launcher = platform::Launcher::start(programPath("reeldeck"));
    ASSERT_TRUE(launcher);
    // Pictures and sound, interlaced pictures, a late start, a turned picture, and no media.
    for (const char* name :
         {"h264_aac.mp4", "mpeg2_interlaced.ts", "late_audio_0.5.ts", "rotate_90.mp4", "random.bin"}) {
        SCOPED_TRACE(name);
        const std::string file = fixturePath(name);
        const RunResult direct = runProgram({programPath("reeldeck"), "-i", file});
        const Output launched = reportFrom(*launcher, file);
        EXPECT_EQ(launched.text, direct.output);
        EXPECT_EQ(launched.exitCode, direct.exitCode);
        if (direct.exitCode != 0) continue;
        for (double start : {0.0, 1.3}) {
            SCOPED_TRACE("start time " + std::to_string(start));
            StreamRequest request{file, start};
            const auto fromDirectStart = streamDigests(request);
            request.launcher = &*launcher;
            EXPECT_EQ(streamDigests(request), fromDirectStart);
        }
    }
    EXPECT_TRUE(launcher->alive());
}

}  // namespace
