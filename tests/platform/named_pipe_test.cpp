/*
 * Exercises named pipes between this process and spawned pipe_peer programs, and the rules for
 * reading and writing them. Most tests follow one path: create a listener under a fresh name,
 * start a peer with that name, accept the connection from that very process, then read until a
 * status other than Ok. The listener has to exist before its peer starts, since the peer connects
 * by name. The later tests cover wait limits and writing after the reader has gone.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/named_pipe.h"
#include "platform/pipe_io.h"
#include "platform/process.h"
#include "test_support.h"

namespace {

// The process id separates test runs and the counter separates calls, so two calls with the same
// word still give different names.
std::string pipeName(const char* what) {
    static int counter = 0;
    return std::string("reeltest-") + what + "-" + std::to_string(platform::currentProcessId()) + "-" +
           std::to_string(counter++);
}

// The expectation does not stop the function, so a failed spawn is reported here before the result
// is used.
platform::ChildProcess startPeer(const std::vector<std::string>& arguments) {
    platform::SpawnRequest request;
    request.arguments = {reeltest::programPath("pipe_peer")};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    auto child = platform::spawnProcess(request);
    EXPECT_TRUE(child);
    return std::move(*child);
}

// Reads until the writer has gone; answers the bytes.
std::vector<unsigned char> readToEnd(int fd) {
    std::vector<unsigned char> all;
    unsigned char buffer[70000];
    for (;;) {
        auto got = platform::readSome(fd, buffer, sizeof buffer);
        // The end shows as Closed; another status fails the test but still returns the bytes read
        // so far.
        if (got.status != platform::Status::Ok) {
            EXPECT_EQ(got.status, platform::Status::Closed);
            return all;
        }
        all.insert(all.end(), buffer, buffer + got.bytes);
    }
}

TEST(NamedPipe, TheSpawnedWorkerConnectsAndItsBytesArriveWhole) {
    std::string name = pipeName("data");
    auto listener = platform::PipeListener::create(name, 10368000);
    ASSERT_TRUE(listener);
    auto worker = startPeer({name, "1000000"});
    platform::UniqueFd pipe = listener->acceptFrom(worker);
    ASSERT_TRUE(pipe);
    auto bytes = readToEnd(pipe.get());
    ASSERT_EQ(bytes.size(), 1000000u);
    // The expected pattern repeats every 251 bytes, which does not line up with power-of-two block
    // sizes, so a lost or repeated block of such a size shows up as a mismatch.
    for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], i % 251) << "byte " << i;
    auto status = worker.waitForExit(-1);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

TEST(NamedPipe, ANameIsTakenOnlyOnce) {
    std::string name = pipeName("twice");
    auto first = platform::PipeListener::create(name, 4096);
    ASSERT_TRUE(first);
    EXPECT_FALSE(platform::PipeListener::create(name, 4096));
}

TEST(NamedPipe, AnotherProcessCannotTakeTheWorkersPlace) {
    std::string name = pipeName("intruder");
    auto listener = platform::PipeListener::create(name, 4096);
    ASSERT_TRUE(listener);
    auto intruder = startPeer({name, "100"});
    // Waiting for the intruder to end puts its connection in the queue ahead of the worker's, so
    // acceptFrom has to pass over it rather than just take the first.
    ASSERT_TRUE(intruder.waitForExit(5000)) << "the intruder's connection is queued at once";
    auto worker = startPeer({name, "300", "100"});
    platform::UniqueFd pipe = listener->acceptFrom(worker);
    ASSERT_TRUE(pipe);
    EXPECT_EQ(readToEnd(pipe.get()).size(), 300u) << "only the worker's bytes may arrive";
}

TEST(NamedPipe, TheWaitEndsWhenTheWorkerEndsWithoutConnecting) {
    auto listener = platform::PipeListener::create(pipeName("never"), 4096);
    ASSERT_TRUE(listener);
    // This second name has no listener, so the accept can end only by noticing that the worker has
    // exited.
    auto worker = startPeer({pipeName("elsewhere"), "10"});  // connects to nothing and exits 3
    EXPECT_FALSE(listener->acceptFrom(worker));
}

TEST(NamedPipe, AWorkerThatConnectedAndEndedIsStillAccepted) {
    std::string name = pipeName("quick");
    auto listener = platform::PipeListener::create(name, 4096);
    ASSERT_TRUE(listener);
    auto worker = startPeer({name, "5"});
    ASSERT_TRUE(worker.waitForExit(5000));
    platform::UniqueFd pipe = listener->acceptFrom(worker);
    ASSERT_TRUE(pipe);
    EXPECT_EQ(readToEnd(pipe.get()).size(), 5u);
}

TEST(NamedPipe, TheWritersNextWriteFailsOnceTheReaderCloses) {
    std::string name = pipeName("cut");
    auto listener = platform::PipeListener::create(name, 4096);
    ASSERT_TRUE(listener);
    auto worker = startPeer({name, "flood"});
    {
        platform::UniqueFd pipe = listener->acceptFrom(worker);
        ASSERT_TRUE(pipe);
        unsigned char some[1000];
        ASSERT_EQ(platform::readSome(pipe.get(), some, sizeof some).status, platform::Status::Ok);
    }
    auto status = worker.waitForExit(10000);
    ASSERT_TRUE(status) << "a writer must not hang once its reader is gone";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0) << "the write must fail with Closed, not kill the writer";
}

// reelport's waits on a worker end when a watched process (the host) ends, or when nothing
// came for a while; bytes that came first are never lost.
TEST(NamedPipe, AWaitLimitEndsAConnectionWaitOrAReadButLosesNoBytes) {
    using Clock = std::chrono::steady_clock;
    std::string name = pipeName("limit");
    auto listener = platform::PipeListener::create(name, 65536);
    ASSERT_TRUE(listener);
    auto silent = startPeer({pipeName("late"), "10", "60000"});
    auto start = Clock::now();
    // No process is watched (-1) and the limit is 200 ms. The check allows 10 ms less for timer
    // differences, and the peer must still be running, so its exit did not end the wait.
    EXPECT_FALSE(listener->acceptFrom(silent, {-1, 200}));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));
    EXPECT_FALSE(silent.hasExited());

    platform::SpawnRequest sleeper;
    // A sleeping process plays the host, because the limit needs just a descriptor that signals
    // its exit.
    sleeper.arguments = {"/bin/sleep", "60"};
    auto host = platform::spawnProcess(sleeper);
    ASSERT_TRUE(host);
    auto worker = startPeer({name, "3000", "0", "hold"});
    const platform::WaitLimit limit{host->exitFd(), 300};
    platform::UniqueFd pipe = listener->acceptFrom(worker, limit);
    ASSERT_TRUE(pipe);
    unsigned char buffer[4000];
    std::size_t got = 0;
    platform::IoResult read;
    // The worker keeps its end open after its 3000 bytes, so the loop ends by the 300 ms limit and
    // not by Closed, with the bytes before it counted.
    while ((read = platform::readSome(pipe.get(), buffer, sizeof buffer, limit)).status == platform::Status::Ok)
        got += read.bytes;
    EXPECT_EQ(got, 3000u);
    EXPECT_EQ(read.status, platform::Status::TimedOut);

    // With the host dead and no time limit (-1), its exit descriptor is what ends the next read.
    // Killing the worker afterwards closes the writing end, which turns the result into Closed.
    host->killAndReap();
    start = Clock::now();
    EXPECT_EQ(platform::readSome(pipe.get(), buffer, sizeof buffer, {host->exitFd(), -1}).status,
              platform::Status::Abandoned);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    worker.killAndReap();
    EXPECT_EQ(platform::readSome(pipe.get(), buffer, sizeof buffer, {-1, 300}).status, platform::Status::Closed);
}

TEST(PipeIo, AWriteIntoAPipeWhoseReaderWentSaysClosedAndRaisesNoSigpipe) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    platform::UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
    // Closed before the write, so the pipe has no reader left when the bytes are offered.
    readEnd.reset();
    // SIGPIPE's default action would end this process.
    ASSERT_EQ(signal(SIGPIPE, SIG_DFL), SIG_DFL);
    const char bytes[] = "gone";
    const platform::IoResult result = platform::writeAll(writeEnd.get(), bytes, sizeof bytes);
    EXPECT_EQ(result.status, platform::Status::Closed);
    EXPECT_EQ(result.bytes, 0u);
    // A signal that was blocked during the write could still be waiting and strike later, so
    // surviving the write is not proof enough.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE is left pending";
}

}  // namespace
