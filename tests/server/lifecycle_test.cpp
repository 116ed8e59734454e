// reelport's life: the command-line tail, a failed attach, Quit, and a host that goes away.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "fake_server.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "server/server_entry.h"

namespace reeltest {
namespace {

// Generous bounds for a process that should end at once; they only stop a hang.
constexpr int kEndsSoonMs = 10000;

// Empty both when the process could not be started and when it outlasted kEndsSoonMs. In the
// second case it is killed first, so no child outlives the test.
std::optional<platform::ExitStatus> runUntilEnd(const std::vector<std::string>& arguments) {
    platform::SpawnRequest request;
    request.arguments = arguments;
    auto child = platform::spawnProcess(request);
    if (!child) return std::nullopt;
    auto status = child->waitForExit(kEndsSoonMs);
    if (!status) child->killAndReap();
    return status;
}

void expectCleanExit(const std::optional<platform::ExitStatus>& status) {
    // A failed ASSERT leaves only this helper, before the empty optional is dereferenced; the
    // calling test goes on.
    ASSERT_TRUE(status) << "reelport did not end";
    EXPECT_TRUE(status->exited) << "killed by signal " << status->signal;
    EXPECT_EQ(status->code, 0);
}

// The session's response event, opened while it still has its name (launch() removes it).
std::optional<platform::NamedEvent> responseEventOf(const reel::host::HostSession& session) {
    return platform::NamedEvent::open(session.responseEventName());
}

bool responseSignalled(std::optional<platform::NamedEvent>& response) {
    // A wait of 0 ms only polls. `response` must hold an event, so callers assert that first.
    return response->wait(0) == platform::Status::Ok;
}

TEST(CommandLineTail, JoinsTheArgumentsWithSingleBlanks) {
    struct Case {
        std::vector<const char*> argv;
        std::string tail;
    };
    // Arguments are joined as they are, without quoting or escaping. One argument "my clip.mp4"
    // and the two "my", "clip.mp4" therefore give the same tail, an empty last argument still
    // leaves its blank, and " x" adds its own blank to the joining one.
    std::vector<Case> cases = {
        {{"reelport"}, ""},
        {{"reelport", "block"}, "block"},
        {{"reelport", "-i", "my clip.mp4"}, "-i my clip.mp4"},
        {{"reelport", "-i", "my", "clip.mp4"}, "-i my clip.mp4"},
        {{"reelport", "name", ""}, "name "},
        {{"reelport", "\"quoted\"", " x"}, "\"quoted\"  x"},
    };
    // These argument vectors have no null pointer at the end, so the count is the only bound.
    for (const Case& c : cases)
        EXPECT_EQ(reel::commandLineTail(static_cast<int>(c.argv.size()), c.argv.data()), c.tail);
}

TEST(Attach, FailureEndsReelportAtOnceWithExitCodeZero) {
    std::string reelport = programPath("reelport");
    // The process id keeps the name apart from those of test processes running at the same time.
    std::string missing = "reeltest-missing-" + std::to_string(platform::currentProcessId());
    for (auto arguments : std::vector<std::vector<std::string>>{
             {reelport, missing}, {reelport, "-i"}, {reelport, "-ifile"}, {reelport, "-I", missing}, {reelport}}) {
        SCOPED_TRACE(arguments.size() > 1 ? arguments.back() : "no tail");
        expectCleanExit(runUntilEnd(arguments));
    }

    // A block one page too small, with good event names and pid.
    std::string small = "reeltest-small-" + std::to_string(platform::currentProcessId());
    // 20971520 - 4096 = 20967424 bytes. The fields filled in below are the request event's name at
    // offset 0, the response event's name at 100 and the host's pid at 300.
    auto block = platform::SharedMemory::create(small, 20971520 - 4096);
    ASSERT_TRUE(block);
    std::strcpy(reinterpret_cast<char*>(block->data()), (small + "-request").c_str());
    std::strcpy(reinterpret_cast<char*>(block->data() + 100), (small + "-response").c_str());
    putWord(block->data(), 300, static_cast<std::uint32_t>(platform::currentProcessId()));
    expectCleanExit(runUntilEnd({reelport, small}));
}

TEST(Attach, EventNamesThatCannotBeOpenedEndReelportWithoutAnAnswer) {
    struct Case {
        const char* what;
        std::function<void(std::uint8_t*)> spoil;
    };
    // The request name has bytes 0 to 99 and the response name bytes 100 to 299, up to the pid.
    // Filling a whole field leaves no NUL inside it, while the pid stays intact.
    std::vector<Case> cases = {
        {"request name with a slash", [](std::uint8_t* b) { std::strcpy(reinterpret_cast<char*>(b), "bad/name"); }},
        {"empty request name", [](std::uint8_t* b) { b[0] = 0; }},
        {"request name without its NUL", [](std::uint8_t* b) { std::memset(b, 'x', 100); }},
        {"response name without its NUL", [](std::uint8_t* b) { std::memset(b + 100, 'y', 200); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reel::host::SessionOptions options;
        options.serverPath = programPath("reelport");
        // prepare() sets up the block and launch() starts the server, so the block can be spoiled
        // between the two.
        auto session = reel::host::HostSession::prepare(options);
        ASSERT_TRUE(session);
        c.spoil(session->block());
        std::string error;
        EXPECT_FALSE(session->launch(&error));
        // The message tells a server that ended by itself from other reasons for a failed launch.
        EXPECT_NE(error.find("ended without attaching"), std::string::npos) << error;
        expectCleanExit(session->waitForServerExit(kEndsSoonMs));
        EXPECT_FALSE(session->request(3).answered());
    }
}

TEST(Quit, AnswersZeroEndsWithExitCodeZeroAndDestroysTheSourceFirst) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    auto& host = server.host();
    ASSERT_TRUE(server.openSource("streams 1\n"));
    ASSERT_EQ(host.createStream(0).status, 0u);
    // Drops the line that createStream logged, so the exact comparison below sees only what
    // quitting causes.
    server.newCalls();
    // Overwrites the status word, so a 0 left by the calls before cannot pass for the answer to
    // Quit.
    putWord(server.block(), 3072, 77);

    auto quit = host.quit();
    EXPECT_TRUE(quit.answered());
    EXPECT_EQ(quit.status, 0u);
    expectCleanExit(quit.exit);
    // The reader outlives its source: it goes only with the process.
    EXPECT_EQ(server.newCalls(), (std::vector<std::string>{"source1 destroyed", "source1.video0 destroyed"}));
    // Once the server has quit, a further call is refused on the host's side instead of waiting
    // for an answer.
    EXPECT_EQ(host.sourceOp4().outcome, reel::host::CallOutcome::NotSent);
}

TEST(HostGone, WhileIdleReelportEndsWithoutAnswering) {
    // The server watches the pid in the block. A separate process takes the host's place there,
    // because the real host is this test and has to survive.
    platform::SpawnRequest sleeper;
    sleeper.arguments = {"/bin/sleep", "60"};
    auto standInHost = platform::spawnProcess(sleeper);
    ASSERT_TRUE(standInHost);

    reel::host::SessionOptions options;
    options.serverPath = programPath("reelport_fake");
    auto session = reel::host::HostSession::prepare(options);
    ASSERT_TRUE(session);
    // Replaces the pid that prepare() left in the block; this has to happen before launch() starts
    // the server.
    putWord(session->block(), 300, static_cast<std::uint32_t>(standInHost->pid()));
    auto response = responseEventOf(*session);
    ASSERT_TRUE(response);
    ASSERT_TRUE(session->launch());
    TempDir folder;
    writeFile(folder.file("clip.fake"), "streams 1\n");
    ASSERT_EQ(session->openSource(folder.file("clip.fake")).status, 0u) << "serves while its host lives";

    // 77 marks the status word, so the 0 expected below must have been written after this point.
    putWord(session->block(), 3072, 77);
    // Reaping matters as well as killing: a dead child that nobody has waited for keeps its pid
    // and could still look alive.
    standInHost->killAndReap();
    expectCleanExit(session->waitForServerExit(kEndsSoonMs));
    // The status word changes but the event stays unsignalled: a host waiting for a response would
    // not be woken by this ending.
    EXPECT_FALSE(responseSignalled(response));
    EXPECT_EQ(wordAt(session->block(), 3072), 0u) << "the clean-up writes status 0";
    // Searches the whole log, which also holds the lines from opening the source. The source is
    // destroyed on this way out too, not only after Quit.
    EXPECT_NE(readFile(folder.file("calls.log")).find("source1 destroyed"), std::string::npos);
}

TEST(HostGone, AHostPidOfZeroOrBelowCountsAsGone) {
    for (std::int32_t pid : {0, -5}) {
        SCOPED_TRACE(pid);
        reel::host::SessionOptions options;
        options.serverPath = programPath("reelport");
        auto session = reel::host::HostSession::prepare(options);
        ASSERT_TRUE(session);
        // The field is a 32-bit word, so -5 is stored as 4294967291 and has to be read back as
        // signed to count as below zero.
        putWord(session->block(), 300, static_cast<std::uint32_t>(pid));
        auto response = responseEventOf(*session);
        ASSERT_TRUE(response);
        // reelport answers launch()'s first request, which was waiting when it attached, and
        // then finds its host gone.
        ASSERT_TRUE(session->launch());
        expectCleanExit(session->waitForServerExit(kEndsSoonMs));
        // launch() has already taken the answer to its own request, so a signal found here would
        // be a second answer.
        EXPECT_FALSE(responseSignalled(response));
    }
}

}  // namespace
}  // namespace reeltest
