// The host library against real reelport processes: typed calls, the start beside the
// program, answers that come late or never, a server that dies, and the clean-up.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include "fake_server.h"
#include "host/host_session.h"

namespace reeltest {
namespace {

using reel::host::CallOutcome;
using reel::host::HostSession;
using reel::host::SessionOptions;

// Drives HostSession against child server processes and checks what a caller sees when calls
// succeed, time out or meet a dead server. FakeServer takes a script through openSource that sets
// streams, delays or an early exit, and its newCalls lists what reached the server. Tests that
// watch the destructor start a session from fakeOptions themselves, so that they can reset it and
// look at what remains. The helpers turn a session into paths under /dev/shm and /proc, whose
// presence shows whether shared names or the process still exist.
bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The names of the session's block and events in the system.
std::vector<std::string> sharedNames(const HostSession& session) {
    // Linux keeps a POSIX shared memory object as /dev/shm/NAME and a named semaphore as
    // /dev/shm/sem.NAME, hence the two prefixes.
    return {"/dev/shm/" + session.blockName(), "/dev/shm/sem." + session.requestEventName(),
            "/dev/shm/sem." + session.responseEventName()};
}

// An ended child keeps its /proc entry until its parent has waited for it, so a missing entry
// shows that the server was both ended and reaped.
std::string processEntry(const HostSession& session) { return "/proc/" + std::to_string(session.serverPid()); }

long long millisecondsSince(std::chrono::steady_clock::time_point start) {
    auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

SessionOptions fakeOptions() {
    SessionOptions options;
    options.serverPath = programPath("reelport_fake");
    return options;
}

TEST(HostSession, StartsReelportBesideTheProgramByDefault) {
    std::string error;
    // No serverPath is set, so start has to find the program itself. The call after it shows that
    // a server really answers.
    auto session = HostSession::start(SessionOptions(), &error);
    ASSERT_TRUE(session) << error;
    auto info = session->getSourceInfo();
    EXPECT_TRUE(info.ok());
    // ok() speaks of the call and valid of the source: with nothing opened, the call succeeds and
    // the info is still not valid.
    EXPECT_FALSE(info.info.valid);
}

TEST(HostSession, TypedCallsUnpackTheirResults) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    auto& host = server.host();
    // The numbers after "streams" are stream types by index: 2 makes stream 0 audio and 1 makes
    // stream 1 video, as the checks below show.
    ASSERT_TRUE(server.openSource("duration 3.25\nstreams 2 1\nentries 3\n"));
    auto info = host.getSourceInfo();
    EXPECT_TRUE(info.info.valid);
    EXPECT_EQ(info.info.duration, 3.25);
    auto types = host.getStreamTypes(4);
    // An ASSERT, because types[0] and types[1] mean something only if two streams were reported.
    ASSERT_EQ(types.count, 2);
    EXPECT_EQ(types.types[0], reel::StreamTypeAudio);
    EXPECT_EQ(types.types[1], reel::StreamTypeVideo);
    ASSERT_TRUE(host.createStream(0).ok());
    ASSERT_TRUE(host.createStream(1).ok());
    auto audio = host.getAudioFormat(0);
    EXPECT_TRUE(audio.format.valid);
    EXPECT_EQ(audio.format.sampleRate, 8000);
    EXPECT_EQ(audio.format.channels, 2);
    EXPECT_EQ(audio.format.bitsPerSample, 16);
    auto video = host.getVideoFormat(1);
    EXPECT_TRUE(video.format.valid);
    EXPECT_EQ(video.format.width, 8);
    EXPECT_EQ(video.format.height, 4);
    EXPECT_EQ(video.format.frameRate, 25.0);
    EXPECT_TRUE(video.format.formatFlag);
    EXPECT_EQ(video.format.formatCode, 101);
    auto colour = host.getVideoColour(1);
    ASSERT_TRUE(colour.ok());
    EXPECT_EQ(colour.colour.bitDepth, 11);
    // Matrix and primaries name different standards here, so an unpacking that mixed up the two
    // fields would fail.
    EXPECT_STREQ(colour.colour.matrix, "bt2020nc");
    EXPECT_STREQ(colour.colour.range, "full");
    EXPECT_STREQ(colour.colour.primaries, "bt709");
    EXPECT_STREQ(colour.colour.transfer, "smpte2084");
    EXPECT_STREQ(colour.colour.conversion, "tone-mapped from PQ");
    EXPECT_EQ(host.getVideoColour(0).status, 1u) << "entry 0 holds an audio reader";
    auto entries = host.getEntryList();
    ASSERT_EQ(entries.list.count, 3);
    // The last of the three entries is checked, which also shows that records behind the first are
    // found at the right place.
    EXPECT_EQ(entries.list.entries[2].value, 1002u);
    EXPECT_STREQ(entries.list.entries[2].text, "entry 2");
    EXPECT_TRUE(host.videoStreamOp3(1).ok());
    EXPECT_TRUE(host.audioStreamOp3(0).ok());
    EXPECT_TRUE(host.sourceOp10(6).ok());
    EXPECT_EQ(host.videoStreamOp3(0).status, 1u) << "entry 0 holds an audio reader";
}

TEST(HostSession, RefusesAPathThatDoesNotFitWithoutSending) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    EXPECT_EQ(server.host().openSource(std::string(260, 'p')).outcome, CallOutcome::NotSent);
    // The explicit length 3 keeps the NUL inside the string; without it the constructor would stop
    // after "a" and the path would be a valid one.
    EXPECT_EQ(server.host().openSource(std::string("a\0b", 3)).outcome, CallOutcome::NotSent);
    EXPECT_TRUE(server.newCalls().empty());
    EXPECT_TRUE(server.host().getSourceInfo().ok()) << "the session still serves";
}

TEST(HostSession, ALateAnswerIsCollectedBeforeTheNextCommandIsSent) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    auto& host = server.host();
    // The answer takes 400 ms and the first wait lasts 50 ms, so the call times out while the
    // server is still working on it.
    ASSERT_TRUE(server.openSource("pause_in SourceOp5 400\n"));
    host.setResponseTimeout(50);
    EXPECT_EQ(host.sourceOp5().outcome, CallOutcome::TimedOut);
    // The limit has to be raised before the next call, because that call first waits for the
    // answer still owed, about 350 ms more here.
    host.setResponseTimeout(30000);
    auto next = host.sourceOp8(12);
    EXPECT_TRUE(next.ok());
    // Each command appears once and in order: the call that timed out was neither dropped nor sent
    // again.
    EXPECT_EQ(server.newCalls(), (std::vector<std::string>{"source1 SourceOp5", "source1 SourceOp8 12"}));
}

// A late ReadVideo answer writes its record at 2056, where the next call's seek time lies.
TEST(HostSession, ALateAnswerCannotOverwriteTheArgumentsOfTheNextCall) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    auto& host = server.host();
    ASSERT_TRUE(server.openSource("streams 1\nframes 3\npause_in Read 400\n"));
    ASSERT_TRUE(host.createStream(0).ok());
    host.setResponseTimeout(50);
    EXPECT_EQ(host.readVideo(0).outcome, CallOutcome::TimedOut);
    host.setResponseTimeout(30000);
    EXPECT_TRUE(host.seek(2.5).ok());
    // The server logs the seek time it read from the block. If the seek were sent before the late
    // record had arrived, that record could replace the 2.5.
    EXPECT_EQ(server.newCalls(),
              (std::vector<std::string>{"source1 CreateStream 0", "source1.video0 Read 0", "source1 Seek 2.5"}));
}

// With the default grace period of 5 s: a server that owes an answer is killed at once.
TEST(HostSession, AServerThatNeverAnswersIsKilledByTheDestructorAtOnce) {
    TempDir folder;
    // 600000 ms is ten minutes, so no answer can come while the test runs.
    writeFile(folder.file("stuck.fake"), "pause_in SourceOp5 600000\n");
    auto session = HostSession::start(fakeOptions());
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->openSource(folder.file("stuck.fake")).ok());
    session->setResponseTimeout(50);
    EXPECT_EQ(session->sourceOp5().outcome, CallOutcome::TimedOut);
    EXPECT_EQ(session->getSourceInfo().outcome, CallOutcome::TimedOut) << "not sent while the answer is missing";
    // Taken before the reset, since the pid cannot be asked of a destroyed session.
    auto server = processEntry(*session);
    auto before = std::chrono::steady_clock::now();
    session.reset();
    // The bound lies below the 5 s grace period, so a destructor that sat the period out would
    // fail, while a slow machine still has room.
    EXPECT_LT(millisecondsSince(before), 2000);
    EXPECT_FALSE(exists(server));
}

TEST(HostSession, AServerThatDiesIsNoticedAtOnce) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    auto& host = server.host();
    ASSERT_TRUE(server.openSource("end_in SourceOp5\n"));
    // ServerEnded and not TimedOut: the wait notices the end of the process as well as an answer.
    EXPECT_EQ(host.sourceOp5().outcome, CallOutcome::ServerEnded);
    EXPECT_EQ(host.getSourceInfo().outcome, CallOutcome::NotSent);
    // With a wait of 0 the exit must already be known, and the code the server left with is still
    // available after the failed calls.
    auto exit = host.waitForServerExit(0);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code, 3);
}

// Also after a call that timed out, once its late answer has come.
TEST(HostSession, TheDestructorQuitsReelportAndRemovesEverything) {
    for (bool lateAnswer : {false, true}) {
        TempDir folder;
        // The pause applies to SourceOp5 alone, so it plays no part in the round without a late
        // answer.
        writeFile(folder.file("clip.fake"), "streams 1\npause_in SourceOp5 300\n");
        auto session = HostSession::start(fakeOptions());
        ASSERT_TRUE(session);
        ASSERT_TRUE(session->openSource(folder.file("clip.fake")).ok());
        if (lateAnswer) {
            session->setResponseTimeout(50);
            EXPECT_EQ(session->sourceOp5().outcome, CallOutcome::TimedOut);
            session->setResponseTimeout(30000);
            // This call collects the late answer. Without it the session would still owe one at
            // the reset, and the server would be killed as in the test of the stuck server.
            EXPECT_TRUE(session->getSourceInfo().ok());
        }
        // The names went once reelport had attached: a host killed now leaves nothing behind.
        for (const auto& name : sharedNames(*session)) EXPECT_FALSE(exists(name)) << name;
        auto server = processEntry(*session);
        EXPECT_TRUE(exists(server));
        session.reset();
        EXPECT_FALSE(exists(server));
        // The server writes this line itself as it tears its source down, which a killed process
        // could not do.
        EXPECT_NE(readFile(folder.file("calls.log")).find("source1 destroyed"), std::string::npos)
            << "reelport ended through Quit, not killed; late answer: " << lateAnswer;
    }
}

TEST(HostSession, AFailedStartLeavesNothingBehind) {
    SessionOptions options;
    options.serverPath = "/nonexistent/reelport";
    std::string error;
    EXPECT_FALSE(HostSession::start(options, &error));
    EXPECT_NE(error.find("/nonexistent/reelport"), std::string::npos) << error;

    // prepare creates the block and the events without starting a process, so the names can be
    // seen before launch fails; start gives no such moment.
    auto session = HostSession::prepare(options);
    ASSERT_TRUE(session);
    // Copied out while the session lives, because they are checked again after it is gone.
    auto names = sharedNames(*session);
    for (const auto& name : names) EXPECT_TRUE(exists(name)) << name;
    EXPECT_FALSE(session->launch());
    // After a failed launch there is no server to wait for, so the request is refused at once
    // instead of running into the time limit.
    EXPECT_EQ(session->request(3).outcome, CallOutcome::NotSent);
    session.reset();
    for (const auto& name : names) EXPECT_FALSE(exists(name)) << name;
}

}  // namespace
}  // namespace reeltest
