// Every command code through the real reelport_fake and real shared memory: each reads its
// arguments and writes its results at the documented offsets and nowhere else, and reaches
// the right operation with its arguments.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "fake_server.h"

namespace reeltest {
namespace {

constexpr std::size_t kBlockSize = 20971520;
constexpr std::uint8_t kSentinel = 0xA5;
constexpr std::uint32_t kSentinelWord = 0xA5A5A5A5;

struct Step {
    const char* name;
    std::int32_t code;
    std::function<void(std::uint8_t*)> arguments;  // writes the command's arguments
    std::vector<ByteRange> results;                // where results may be written
    std::function<void(const std::uint8_t*)> check;
    std::vector<std::string> calls;  // what the fake source must have received
    bool answersStatus = true;       // false: the status word must keep its value
};

std::function<void(std::uint8_t*)> index(std::uint32_t streamIndex) {
    return [=](std::uint8_t* block) { putWord(block, 2052, streamIndex); };
}

std::function<void(std::uint8_t*)> word(std::uint32_t value) {
    return [=](std::uint8_t* block) { putWord(block, 2052, value); };
}

void checkVideoFormat(const std::uint8_t* b) {
    EXPECT_EQ(wordAt(b, 2056), 1u) << "valid";
    EXPECT_EQ(wordAt(b, 2060), 8u) << "width";
    EXPECT_EQ(wordAt(b, 2064), 4u) << "height";
    EXPECT_EQ(wordAt(b, 2068), 32u) << "bitsPerPixel";
    EXPECT_EQ(realAt(b, 2072), 1.0 / 25) << "frameDuration";
    EXPECT_EQ(realAt(b, 2080), 25.0) << "frameRate";
    EXPECT_EQ(wordAt(b, 2088), 1u) << "formatFlag";
    EXPECT_EQ(wordAt(b, 2092), 4u) << "aspectX";
    EXPECT_EQ(wordAt(b, 2096), 3u) << "aspectY";
    EXPECT_EQ(wordAt(b, 2100), 100u) << "formatCode of reader 0";
}

void checkAudioFormat(const std::uint8_t* b) {
    EXPECT_EQ(wordAt(b, 2056), 1u) << "valid";
    EXPECT_EQ(wordAt(b, 2060), 8000u) << "sampleRate";
    EXPECT_EQ(wordAt(b, 2064), 2u) << "channels";
    EXPECT_EQ(wordAt(b, 2068), 16u) << "bitsPerSample";
}

void checkFirstFrame(const std::uint8_t* b) {
    EXPECT_EQ(wordAt(b, 2056), 10240u) << "data";
    EXPECT_EQ(wordAt(b, 2060), 128u) << "size";
    EXPECT_EQ(realAt(b, 2064), 0.0) << "time";
    EXPECT_EQ(wordAt(b, 2072), 0u) << "readStatus";
    EXPECT_EQ(firstDifference(b + 10240, 128, [](std::size_t k) { return std::uint8_t(k); }), "");
}

void checkFirstChunk(const std::uint8_t* b) {
    EXPECT_EQ(wordAt(b, 2056), 19922944u) << "data";
    EXPECT_EQ(wordAt(b, 2060), 3200u) << "size";
    EXPECT_EQ(wordAt(b, 2064), 800u) << "sampleFrames";
    EXPECT_EQ(realAt(b, 2068), 0.0) << "time";
    EXPECT_EQ(wordAt(b, 2076), 0u) << "readStatus";
    EXPECT_EQ(firstDifference(b + 19922944, 3200, [](std::size_t k) { return std::uint8_t(k + 17); }), "");
}

// A text field of the colour record: the text, then zeros to the field's end.
void checkColourText(const std::uint8_t* b, std::size_t offset, const std::string& text) {
    std::string field(reinterpret_cast<const char*>(b + offset), 32);
    EXPECT_EQ(field, text + std::string(32 - text.size(), '\0')) << "at " << offset;
}

void checkVideoColour(const std::uint8_t* b) {
    EXPECT_EQ(wordAt(b, 4096), 10u) << "bitDepth of reader 0";
    checkColourText(b, 4100, "bt2020nc");
    checkColourText(b, 4132, "full");
    checkColourText(b, 4164, "bt709");
    checkColourText(b, 4196, "smpte2084");
    checkColourText(b, 4228, "tone-mapped from PQ");
}

void checkEntries(const std::uint8_t* b) {
    EXPECT_EQ(wordAt(b, 2052), 2u) << "count";
    EXPECT_EQ(wordAt(b, 2056), 1000u) << "value of entry 0";
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 2060), "entry 0");
    EXPECT_EQ(wordAt(b, 2188), 1001u) << "value of entry 1";
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 2192), "entry 1");
}

TEST(CommandLayout, EachCommandReadsAndWritesOnlyItsDocumentedOffsets) {
    FakeServer server;
    ASSERT_TRUE(server.started());
    std::string clip = server.describe("clip.fake", "duration 2.5\nstreams 1 2\nframes 2\nchunks 1\nentries 2\n");
    std::uint8_t* block = server.block();
    std::memset(block + 304, kSentinel, kBlockSize - 304);

    std::vector<Step> steps = {
        {"code 0", 0, nullptr, {}, nullptr, {}, false},
        {"code 22", 22, nullptr, {}, nullptr, {}, false},
        {"code -1", -1, nullptr, {}, nullptr, {}, false},
        {"OpenSource",
         2,
         [&](std::uint8_t* b) {
             std::memcpy(b + 2052, clip.c_str(), clip.size() + 1);
             putWord(b, 2312, 0xCAFEF00D);
         },
         {},
         nullptr,
         {"factory CreateMediaSource " + clip + " 3405705229"}},
        {"GetSourceInfo",
         3,
         nullptr,
         {{2052, 2064}},
         [](const std::uint8_t* b) {
             EXPECT_EQ(wordAt(b, 2052), 1u);
             EXPECT_EQ(realAt(b, 2056), 2.5);
         },
         {"source1 GetInfo"}},
        {"GetStreamTypes",
         6,
         word(77),
         {{2056, 2064}, {2120, 2124}},
         [](const std::uint8_t* b) {
             EXPECT_EQ(wordAt(b, 2056), 1u);
             EXPECT_EQ(wordAt(b, 2060), 2u);
             EXPECT_EQ(wordAt(b, 2120), 2u) << "count";
         },
         {"source1 GetStreamTypes 77"}},
        {"CreateStream video", 16, index(0), {}, nullptr, {"source1 CreateStream 0"}},
        {"CreateStream audio", 16, index(1), {}, nullptr, {"source1 CreateStream 1"}},
        {"GetVideoFormat", 4, index(0), {{2056, 2104}}, checkVideoFormat, {"source1.video0 GetFormat"}},
        {"GetAudioFormat", 5, index(1), {{2056, 2072}}, checkAudioFormat, {"source1.audio1 GetFormat"}},
        {"GetVideoColour", 21, index(0), {{4096, 4260}}, checkVideoColour, {"source1.video0 GetColour"}},
        {"SourceOp4", 7, nullptr, {}, nullptr, {"source1 SourceOp4"}},
        {"SourceOp5", 8, nullptr, {}, nullptr, {"source1 SourceOp5"}},
        {"SourceOp8", 9, word(0xDEADBEEF), {}, nullptr, {"source1 SourceOp8 3735928559"}},
        {"ReadVideo", 10, index(0), {{2056, 2076}, {10240, 10240 + 128}}, checkFirstFrame, {"source1.video0 Read 0"}},
        {"ReadAudio",
         11,
         index(1),
         {{2056, 2080}, {19922944, 19922944 + 3200}},
         checkFirstChunk,
         {"source1.audio1 Read 0"}},
        {"VideoStreamOp3", 12, index(0), {}, nullptr, {"source1.video0 StreamOp3"}},
        {"AudioStreamOp3", 13, index(1), {}, nullptr, {"source1.audio1 StreamOp3"}},
        {"VideoIsAtEnd",
         14,
         index(0),
         {{2056, 2060}},
         [](const std::uint8_t* b) { EXPECT_EQ(wordAt(b, 2056), 0u) << "one of two frames read"; },
         {"source1.video0 IsAtEnd"}},
        {"AudioIsAtEnd",
         15,
         index(1),
         {{2056, 2060}},
         [](const std::uint8_t* b) { EXPECT_EQ(wordAt(b, 2056), 1u) << "the only chunk read"; },
         {"source1.audio1 IsAtEnd"}},
        {"GetEntryList", 17, nullptr, {{2052, 2068}, {2188, 2200}}, checkEntries, {"source1 GetEntryList 0"}},
        {"SourceOp10", 18, word(5), {}, nullptr, {"source1 SourceOp10 5"}},
        {"Seek", 19, [](std::uint8_t* b) { putReal(b, 2052, 1.5); }, {}, nullptr, {"source1 Seek 1.5"}},
        {"ReleaseSource",
         20,
         nullptr,
         {},
         nullptr,
         {"source1 destroyed", "source1.video0 destroyed", "source1.audio1 destroyed"}},
    };

    std::vector<std::uint8_t> before(kBlockSize);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.arguments) step.arguments(block);
        std::memcpy(before.data(), block, kBlockSize);
        auto reply = server.host().request(step.code);
        ASSERT_TRUE(reply.answered());
        std::vector<ByteRange> allowed = step.results;
        allowed.push_back({2048, 2052});  // the command code, written by the host
        if (step.answersStatus) {
            allowed.push_back({3072, 3076});
            EXPECT_EQ(wordAt(block, 3072), 0u) << "status word";
        } else {
            EXPECT_EQ(wordAt(block, 3072), kSentinelWord) << "status word kept";
        }
        EXPECT_EQ(changesOutside(before, block, allowed), "");
        if (step.check) step.check(block);
        EXPECT_EQ(server.newCalls(), step.calls);
    }

    std::memcpy(before.data(), block, kBlockSize);
    putWord(block, 3072, kSentinelWord);
    auto quit = server.host().quit();
    ASSERT_TRUE(quit.answered());
    EXPECT_EQ(quit.status, 0u);
    ASSERT_TRUE(quit.exit);
    EXPECT_TRUE(quit.exit->exited);
    EXPECT_EQ(quit.exit->code, 0);
    EXPECT_EQ(changesOutside(before, block, {{2048, 2052}, {3072, 3076}}), "");
}

}  // namespace
}  // namespace reeltest
