// The command set's rules through the real reelport_fake: answers without a source and for
// empty entries, reads to the end, sources released or displaced, and the host's mistakes,
// which are refused with status 1, call nothing and write nothing else.

#include <gtest/gtest.h>

#include <cstring>

#include "fake_server.h"

namespace reeltest {
namespace {

constexpr std::uint8_t kSentinel = 0xA5;

void fillArguments(std::uint8_t* block) { std::memset(block + 2052, kSentinel, 3076 - 2052); }

bool allBytes(const std::uint8_t* bytes, std::size_t size, std::uint8_t value) {
    for (std::size_t k = 0; k < size; ++k)
        if (bytes[k] != value) return false;
    return true;
}

TEST(CommandsWithoutSource, AnswerZeroedRecordsAndCallNothing) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    auto& host = server.host();
    std::uint8_t* block = server.block();

    fillArguments(block);
    ASSERT_EQ(host.request(3).status, 0u) << "GetSourceInfo";
    EXPECT_TRUE(allBytes(block + 2052, 12, 0)) << "valid 0 and duration 0.0";

    fillArguments(block);
    ASSERT_EQ(host.request(6).status, 0u) << "GetStreamTypes";
    EXPECT_EQ(wordAt(block, 2120), 0u) << "count";
    EXPECT_TRUE(allBytes(block + 2052, 2120 - 2052, kSentinel)) << "the word and the types stay as they were";

    EXPECT_EQ(host.sourceOp4().status, 1u);
    EXPECT_EQ(host.createStream(3).status, 0u) << "no source: the entry is left empty";
    fillArguments(block);
    putWord(block, 2052, 3);
    ASSERT_EQ(host.request(4).status, 0u) << "GetVideoFormat on the empty entry";
    EXPECT_TRUE(allBytes(block + 2056, 48, 0));
    EXPECT_TRUE(allBytes(block + 2104, 3072 - 2104, kSentinel));
    fillArguments(block);
    putWord(block, 2052, 3);
    ASSERT_EQ(host.request(5).status, 0u) << "GetAudioFormat on the empty entry";
    EXPECT_TRUE(allBytes(block + 2056, 16, 0));
    EXPECT_TRUE(allBytes(block + 2072, 3072 - 2072, kSentinel));

    EXPECT_EQ(host.releaseSource().status, 0u);
    EXPECT_EQ(host.releaseSource().status, 0u);
    EXPECT_TRUE(server.newCalls().empty());
}

TEST(OpenSource, FailureAnswersOneAndLeavesNoSource) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    auto& host = server.host();
    std::string missing = server.folder().file("missing.fake");
    EXPECT_EQ(host.openSource(missing, 9).status, 1u);
    EXPECT_EQ(server.newCalls(), std::vector<std::string>{"factory CreateMediaSource " + missing + " 9 none"});
    auto info = host.getSourceInfo();
    EXPECT_EQ(info.status, 0u);
    EXPECT_FALSE(info.info.valid);
    EXPECT_EQ(info.info.duration, 0.0);
    EXPECT_EQ(host.sourceOp4().status, 1u);

    ASSERT_TRUE(server.openSource("streams 1\n"));
    EXPECT_EQ(host.sourceOp4().status, 0u);
}

TEST(OpenSource, PathBytesReachTheFactoryUnchanged) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    // UTF-8 bytes above 127 must widen without sign extension or code-page conversion.
    std::string accented = server.describe("clip \xC3\xA9\xE2\x82\xAC.fake", "streams 1\n");
    EXPECT_EQ(server.host().openSource(accented, 1).status, 0u);
    EXPECT_EQ(server.newCalls(), std::vector<std::string>{"factory CreateMediaSource " + accented + " 1"});

    // The longest path: 259 bytes and its NUL.
    std::string folder = server.folder().path() + "/";
    std::string longest = server.describe(std::string(259 - folder.size() - 5, 'p') + ".fake", "streams 1\n");
    ASSERT_EQ(longest.size(), 259u);
    EXPECT_EQ(server.host().openSource(longest).status, 0u);
    EXPECT_EQ(server.newCalls(),
              (std::vector<std::string>{"source1 destroyed", "factory CreateMediaSource " + longest + " 0"}));
}

TEST(OpenSource, ReleaseTwiceAnswersZeroAndDestroysOnce) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    auto& host = server.host();
    ASSERT_TRUE(server.openSource("streams 1\n"));
    EXPECT_EQ(host.releaseSource().status, 0u);
    EXPECT_EQ(host.releaseSource().status, 0u);
    EXPECT_EQ(server.newCalls(), std::vector<std::string>{"source1 destroyed"});
    EXPECT_FALSE(host.getSourceInfo().info.valid);
}

// No host can reach a source once another takes its place: it goes at once, before the new
// one is made, and so do its readers, whose entries are refused as after ReleaseSource.
TEST(OpenSource, WhileASourceIsHeldTheOldOneGoesWithItsReaders) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    auto& host = server.host();
    const std::string second = server.describe("second.fake", "streams 2 2\nchunks 1\n");
    ASSERT_EQ(host.openSource(server.describe("first.fake", "streams 1\nframes 5\n")).status, 0u);
    ASSERT_EQ(host.createStream(0).status, 0u);
    server.newCalls();
    ASSERT_EQ(host.openSource(second).status, 0u);
    EXPECT_EQ(server.newCalls(), (std::vector<std::string>{"source1 destroyed", "source1.video0 destroyed",
                                                           "factory CreateMediaSource " + second + " 0"}));
    ASSERT_EQ(host.createStream(1).status, 0u);
    server.newCalls();

    EXPECT_EQ(host.readVideo(0).status, 1u) << "the first source's reader went with it";
    EXPECT_EQ(host.getVideoFormat(0).status, 1u);
    EXPECT_TRUE(host.readAudio(1).delivered());
    EXPECT_EQ(server.newCalls(), std::vector<std::string>{"source2.audio1 Read 0"});
    EXPECT_EQ(host.releaseSource().status, 0u);
    EXPECT_EQ(server.newCalls(), (std::vector<std::string>{"source2 destroyed", "source2.audio1 destroyed"}));
}

// A failed OpenSource takes the held source too: it was pushed out of its place all the same.
TEST(OpenSource, AFailedOpenWhileASourceIsHeldLeavesNone) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    auto& host = server.host();
    ASSERT_TRUE(server.openSource("streams 1\n"));
    const std::string missing = server.folder().file("missing.fake");
    EXPECT_EQ(host.openSource(missing).status, 1u);
    EXPECT_EQ(server.newCalls(),
              (std::vector<std::string>{"source1 destroyed", "factory CreateMediaSource " + missing + " 0 none"}));
    EXPECT_EQ(host.sourceOp4().status, 1u);
}

TEST(CreateStream, ReplacesTheEntryAndDestroysTheOldReader) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    auto& host = server.host();
    ASSERT_TRUE(server.openSource("streams 1 2\nframes 1\n"));
    ASSERT_EQ(host.createStream(0).status, 0u);
    ASSERT_EQ(host.createStream(0).status, 0u);
    ASSERT_EQ(host.createStream(1).status, 0u);
    EXPECT_EQ(server.newCalls(), (std::vector<std::string>{"source1 CreateStream 0", "source1 CreateStream 0",
                                                           "source1.video0 destroyed", "source1 CreateStream 1"}));
    ASSERT_EQ(host.createStream(5).status, 0u) << "the source makes no reader for index 5";
    auto format = host.getVideoFormat(5);
    EXPECT_EQ(format.status, 0u);
    EXPECT_FALSE(format.format.valid);
    EXPECT_TRUE(host.readVideo(0).delivered()) << "the new reader serves";
}

TEST(Reads, DeliverEveryFrameAndChunkThenTheEndWithTheDataAreaKept) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    auto& host = server.host();
    ASSERT_TRUE(server.openSource("streams 2 1\nframes 3\nchunks 2\n"));
    ASSERT_EQ(host.createStream(0).status, 0u);
    ASSERT_EQ(host.createStream(1).status, 0u);
    std::uint8_t* block = server.block();

    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        auto frame = host.readVideo(1);
        ASSERT_TRUE(frame.delivered());
        EXPECT_EQ(frame.data, block + 10240);
        EXPECT_EQ(frame.size, 128);
        EXPECT_EQ(frame.time, n / 25.0);
        EXPECT_EQ(
            firstDifference(frame.data, 128,
                            [n](std::size_t k) { return std::uint8_t(k + 7 * static_cast<std::size_t>(n) + 31); }),
            "");
        EXPECT_EQ(host.videoIsAtEnd(1).atEnd, n == 2 ? 1u : 0u);
    }
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE("chunk " + std::to_string(n));
        auto chunk = host.readAudio(0);
        ASSERT_TRUE(chunk.delivered());
        EXPECT_EQ(chunk.data, block + 19922944);
        EXPECT_EQ(chunk.sampleFrames, 800);
        EXPECT_EQ(chunk.time, n * 0.1);
        EXPECT_EQ(firstDifference(chunk.data, 3200,
                                  [n](std::size_t k) { return std::uint8_t(k + 2400 * static_cast<std::size_t>(n)); }),
                  "");
    }

    std::vector<std::uint8_t> lastFrame(block + 10240, block + 10240 + 128);
    std::vector<std::uint8_t> lastChunk(block + 19922944, block + 19922944 + 3200);
    for (int again = 0; again < 2; ++again) {
        auto frame = host.readVideo(1);
        EXPECT_EQ(frame.status, 0u);
        EXPECT_EQ(frame.readStatus, 3);
        auto chunk = host.readAudio(0);
        EXPECT_EQ(chunk.status, 0u);
        EXPECT_EQ(chunk.readStatus, 3);
        EXPECT_EQ(host.videoIsAtEnd(1).atEnd, 1u);
        EXPECT_EQ(host.audioIsAtEnd(0).atEnd, 1u);
    }
    EXPECT_EQ(std::memcmp(block + 10240, lastFrame.data(), 128), 0) << "the video data area was touched";
    EXPECT_EQ(std::memcmp(block + 19922944, lastChunk.data(), 3200), 0) << "the audio data area was touched";

    ASSERT_EQ(host.seek(0.05).status, 0u);
    auto frame = host.readVideo(1);
    ASSERT_TRUE(frame.delivered());
    EXPECT_EQ(frame.time, 1 / 25.0) << "0.05 s is frame 1 at 25 frames per second";
}

// Sets up a source with a video reader in entry 0, an audio reader in entry 1 and an empty
// entry 2, for the host's mistakes.
void openTwoReaders(FakeServer& server) {
    auto& host = server.host();
    ASSERT_TRUE(server.openSource("streams 1 2 1\nframes 1\nchunks 1\n"));
    ASSERT_EQ(host.createStream(0).status, 0u);
    ASSERT_EQ(host.createStream(1).status, 0u);
    server.newCalls();
}

struct Mistake {
    std::string what;
    std::int32_t code;
    std::int32_t streamIndex;
};

// Sends each mistake over a block full of sentinels and checks the refusal.
void expectRefused(FakeServer& server, const std::vector<Mistake>& mistakes) {
    std::uint8_t* block = server.block();
    std::vector<std::uint8_t> before(20971520);
    for (const Mistake& mistake : mistakes) {
        SCOPED_TRACE(mistake.what + ", code " + std::to_string(mistake.code));
        fillArguments(block);
        std::memset(block + 10240, kSentinel, 256);
        std::memset(block + 19922944, kSentinel, 256);
        putWord(block, 2052, static_cast<std::uint32_t>(mistake.streamIndex));
        std::memcpy(before.data(), block, before.size());
        auto reply = server.host().request(mistake.code);
        ASSERT_TRUE(reply.answered());
        EXPECT_EQ(reply.status, 1u);
        EXPECT_EQ(changesOutside(before, block, {{2048, 2052}, {3072, 3076}}), "");
        EXPECT_TRUE(server.newCalls().empty()) << "a refused command reached the source";
    }
}

std::vector<Mistake> forEachCode(const std::string& what, std::vector<std::int32_t> codes, std::int32_t index) {
    std::vector<Mistake> mistakes;
    for (std::int32_t code : codes) mistakes.push_back({what, code, index});
    return mistakes;
}

TEST(HostMistakes, StreamIndexOutsideTheTableEmptyEntryAndWrongKindAreRefused) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    openTwoReaders(server);
    std::vector<Mistake> mistakes;
    for (std::int32_t index : {-1, 16, 0x7fffffff})
        for (auto& m : forEachCode("index " + std::to_string(index), {4, 5, 10, 11, 12, 13, 14, 15, 16, 21}, index))
            mistakes.push_back(m);
    for (auto& m : forEachCode("empty entry", {10, 11, 12, 13, 14, 15, 21}, 2)) mistakes.push_back(m);
    for (auto& m : forEachCode("video reader as audio", {5, 11, 13, 15}, 0)) mistakes.push_back(m);
    for (auto& m : forEachCode("audio reader as video", {4, 10, 12, 14, 21}, 1)) mistakes.push_back(m);
    expectRefused(server, mistakes);

    auto frame = server.host().readVideo(0);
    EXPECT_TRUE(frame.delivered()) << "the server goes on serving";
}

TEST(HostMistakes, PathWithoutItsNulIsRefused) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    openTwoReaders(server);
    std::uint8_t* block = server.block();
    std::vector<std::uint8_t> before(20971520);
    std::memset(block + 2052, 'x', 260);
    putWord(block, 2312, 0);
    std::memcpy(before.data(), block, before.size());
    EXPECT_EQ(server.host().request(2).status, 1u);
    EXPECT_EQ(changesOutside(before, block, {{2048, 2052}, {3072, 3076}}), "");
    EXPECT_TRUE(server.newCalls().empty());
    EXPECT_EQ(server.host().sourceOp4().status, 0u) << "the held source is kept";
}

TEST(HostMistakes, SourceCommandsWithoutSourceAndReadersOfAReleasedSourceAreRefused) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    openTwoReaders(server);
    ASSERT_EQ(server.host().releaseSource().status, 0u);
    // Its readers go with it; their entries stay taken until CreateStream.
    EXPECT_EQ(server.newCalls(),
              (std::vector<std::string>{"source1 destroyed", "source1.video0 destroyed", "source1.audio1 destroyed"}));

    std::vector<Mistake> mistakes = forEachCode("no source", {8, 9, 17, 18, 19}, 0);
    for (auto& m : forEachCode("video reader of a released source", {4, 10, 12, 14, 21}, 0)) mistakes.push_back(m);
    for (auto& m : forEachCode("audio reader of a released source", {5, 11, 13, 15}, 1)) mistakes.push_back(m);
    expectRefused(server, mistakes);

    // A new source does not revive the readers of the old one; CreateStream does.
    ASSERT_EQ(server.host().openSource(server.describe("next.fake", "streams 1 2\nframes 1\n")).status, 0u);
    server.newCalls();
    expectRefused(server, forEachCode("reader of the source before", {4, 10, 12, 14}, 0));
    ASSERT_EQ(server.host().createStream(0).status, 0u);
    EXPECT_TRUE(server.host().readVideo(0).delivered());
    EXPECT_EQ(server.newCalls(), (std::vector<std::string>{"source2 CreateStream 0", "source2.video0 Read 0"}));
}

TEST(OutOfMemory, TheCommandThatFindsNoMemoryIsRefusedAndTheServerServesOn) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.openSource("streams 1\nframes 2\nout_of_memory_in Seek\n"));
    ASSERT_EQ(server.host().createStream(0).status, 0u);
    server.newCalls();
    EXPECT_EQ(server.host().seek(1.0).status, 1u);
    EXPECT_EQ(server.newCalls(), std::vector<std::string>{"source1 Seek 1"});
    EXPECT_TRUE(server.host().readVideo(0).delivered()) << "the source and its reader serve on";
}

}  // namespace
}  // namespace reeltest
