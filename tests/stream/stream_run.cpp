/*
 * Runs a real worker for the stream tests, either to have it report a file's properties or to
 * receive its streams through named pipes. The constructor does the whole setup in a fixed order:
 * listeners, worker process, accepted connections, then the optional shared ring. A step that
 * fails leaves connected_ false, so a test checks connected() before it reads. The read methods
 * then empty the accepted pipes, and exitCode() waits for the worker.
 */
#include "stream_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "contract/worker_contract.h"
#include "platform/named_pipe.h"
#include "platform/pipe_io.h"
#include "test_support.h"

namespace reeltest {

namespace {

// The process id keeps test programs running side by side apart, and the counter, shared by both
// kinds, keeps runs within one process apart: process 4242 first makes
// reelstreamtest-video-4242-0, then reelstreamtest-audio-4242-1.
std::string uniquePipeName(const char* kind) {
    static int counter = 0;
    return std::string("reelstreamtest-") + kind + "-" + std::to_string(platform::currentProcessId()) + "-" +
           std::to_string(counter++);
}

}  // namespace

StreamFacts reportedFacts(const std::string& file) {
    const reeltest::RunResult report = reeltest::runProgram({reeltest::programPath("reeldeck"), "-i", file});
    // EXPECT, as a fatal assertion cannot stand in a function that returns a value; after a
    // failure the facts still come from whatever was printed.
    EXPECT_EQ(report.exitCode, 0) << report.output;
    std::map<std::string, std::string> values = reeltest::keyValueLines(report.output);
    StreamFacts facts;
    // A key missing from the report reads as an empty string, which atoi and atof turn into 0.
    facts.width = std::atoi(values["videoWidth"].c_str());
    facts.height = std::atoi(values["videoHeight"].c_str());
    facts.frameRate = std::atof(values["videoFrameRate"].c_str());
    facts.sampleRate = std::atoi(values["audioSampleRate"].c_str());
    facts.duration = std::atof(values["duration"].c_str());
    return facts;
}

StreamRun::StreamRun(const StreamRequest& request) {
    const std::string videoName = request.discardVideo ? "NULL" : uniquePipeName("video");
    const std::string audioName = request.discardAudio ? "NULL" : uniquePipeName("audio");
    constexpr int kBufferBytes = 16 * 1024 * 1024;
    std::optional<platform::PipeListener> videoListener;
    std::optional<platform::PipeListener> audioListener;
    if (!request.discardVideo) {
        // The listener has to exist before the worker starts, or the worker could look for a name
        // that is not there yet.
        videoListener = platform::PipeListener::create(videoName, kBufferBytes);
        if (!videoListener) return;
    }
    if (!request.discardAudio) {
        audioListener = platform::PipeListener::create(audioName, kBufferBytes);
        if (!audioListener) return;
    }

    platform::SpawnRequest spawn;
    spawn.arguments = {reeltest::programPath("reeldeck"), "-r", request.file};
    if (request.startTime) {
        spawn.arguments.push_back("-t");
        spawn.arguments.push_back(reel::contract::formatStartTime(*request.startTime));
    }
    if (request.positions) {
        spawn.arguments.push_back("-f");
        spawn.arguments.push_back(
            reel::contract::formatTimestamps({request.positions->frame, request.positions->sample}));
    }
    if (request.ring.slots > 0) {
        spawn.arguments.push_back("-m");
        spawn.arguments.push_back(
            reel::contract::formatTimestamps({request.ring.slots, request.ring.width, request.ring.height}));
    }
    spawn.arguments.push_back("-p");
    // Both places are filled even when one stream is discarded, as in
    // "NULL,reelstreamtest-audio-4242-0".
    spawn.arguments.push_back(videoName + "," + audioName);
    spawn.captureStdout = true;
    worker_ = request.launcher ? request.launcher->spawn(spawn) : platform::spawnProcess(spawn);
    if (!worker_) return;

    if (videoListener) video_ = videoListener->acceptFrom(*worker_);
    // Once a wanted video connection has failed, audio is not waited for.
    if (audioListener && (video_ || !videoListener)) audio_ = audioListener->acceptFrom(*worker_);
    // A discarded pipe counts as satisfied, so with both discarded a started worker is enough.
    connected_ = (video_ || !videoListener) && (audio_ || !audioListener);
    if (connected_ && request.ring.slots > 0) {
        const std::size_t slotBytes = reel::contract::ringFrameLayout(request.ring.width, request.ring.height).bytes();
        ring_ = platform::SharedMemory::createUnnamed(static_cast<std::size_t>(request.ring.slots) * slotBytes);
        // The ring travels over the video connection, hence after the accept; a failed creation or
        // hand-over takes connected_ back to false.
        connected_ = ring_ && ring_->handOver(video_.get());
    }
}

bool StreamRun::readExactly(int fd, std::string& into, std::size_t bytes) {
    into.resize(bytes);
    std::size_t got = 0;
    while (got < bytes) {
        const platform::IoResult read = platform::readSome(fd, into.data() + got, bytes - got);
        if (read.status != platform::Status::Ok) break;
        got += read.bytes;
    }
    // Cuts off the part that was never filled: with 100 bytes asked and 60 received before the
    // end, `into` holds 60 and the result is false.
    into.resize(got);
    return got == bytes;
}

std::string StreamRun::readAll(int fd) {
    std::string all;
    char buffer[1 << 16];
    for (;;) {
        const platform::IoResult read = platform::readSome(fd, buffer, sizeof buffer);
        if (read.status != platform::Status::Ok) {
            // Closed is the normal end of a stream; another status fails the test, but the bytes
            // read so far are still returned.
            EXPECT_EQ(read.status, platform::Status::Closed) << "error " << read.error;
            return all;
        }
        all.append(buffer, read.bytes);
    }
}

int StreamRun::exitCode() {
    // A worker that never started gives the same -1 as one killed by a signal.
    if (!worker_) return -1;
    const std::optional<platform::ExitStatus> status = worker_->waitForExit(-1);
    return status && status->exited ? status->code : -1;
}

std::string StreamRun::standardOutput() { return worker_ ? readAll(worker_->stdoutFd()) : std::string(); }

}  // namespace reeltest
