// The colour facts of video streams through the file client, the real reelport and reeldeck,
// on fixtures tagged as cameras, phones and HDR encoders tag them, and the host's mistakes.

#include <gtest/gtest.h>

#include <string>

#include "host/file_client.h"
#include "test_support.h"

namespace reeltest {
namespace {

using reel::host::ClientError;
using reel::host::ClientResult;
using reel::host::FileClient;

// Asks for the colour facts of real media files through FileClient and compares them with what
// each fixture carries, then checks how wrong requests are refused. Both tests get a client from
// startClient, and must open a file and create a reader for the stream before videoColour
// succeeds. A refused request leaves the client usable, so the second test makes its mistakes and
// then reads a frame over the same connection.
std::unique_ptr<FileClient> startClient() {
    ClientResult started;
    auto client = FileClient::start(reel::host::SessionOptions(), started);
    EXPECT_TRUE(client) << started.message;
    return client;
}

// The facts as one line: matrix, range, primaries, transfer, bits, conversion.
std::string colourText(const reel::VideoColour& c) {
    // The first field is made a std::string because + cannot join two C strings; the rest then
    // append to it.
    return std::string(c.matrix) + "|" + c.range + "|" + c.primaries + "|" + c.transfer + "|" +
           std::to_string(c.bitDepth) + "|" + c.conversion;
}

TEST(VideoColour, TellsEachFilesTagsAndWhatTheImportDoesWithThem) {
    const struct {
        const char* fixture;
        const char* expected;
    } cases[] = {
        {"colour_bt709_tv.mp4", "bt709|limited|bt709|bt709|8|BT.709 limited"},
        {"colour_bt709_pc_355x200.mp4", "bt709|full|bt709|bt709|8|BT.709 full"},
        {"colour_pq.mp4", "bt2020nc|limited|bt2020|smpte2084|10|tone-mapped from PQ"},
        {"colour_hlg.mp4", "bt2020nc|limited|bt2020|arib-std-b67|10|tone-mapped from HLG"},
        // Untagged: converted as it always was.
        {"h264_aac.mp4", "unknown|unknown|unknown|unknown|8|BT.601 limited"},
    };
    auto client = startClient();
    ASSERT_TRUE(client);
    // One client serves all fixtures: each open replaces the file before it without a close, and
    // the new file needs a reader of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        ASSERT_TRUE(client->open(fixturePath(c.fixture)).ok());
        ASSERT_TRUE(client->createReader(0).ok());
        reel::VideoColour colour;
        ClientResult told = client->videoColour(0, colour);
        ASSERT_TRUE(told.ok()) << told.message;
        // For the untagged file the four tags stay "unknown" while the conversion still names
        // BT.601 limited: a default that is applied is not reported as a tag.
        EXPECT_EQ(colourText(colour), c.expected);
    }
}

TEST(VideoColour, MistakesAreToldAndTheFileStillServes) {
    auto client = startClient();
    ASSERT_TRUE(client);
    reel::VideoColour colour;
    ClientResult told = client->videoColour(0, colour);
    EXPECT_EQ(told.error, ClientError::Closed) << "before a file is open: " << told.message;

    ASSERT_TRUE(client->open(fixturePath("h264_aac.mp4")).ok());
    // Only the audio stream gets a reader, so index 0 meets the missing reader and index 1 the
    // wrong kind. Indexes -1 and 2 lie just outside the valid 0 to 1.
    ASSERT_TRUE(client->createReader(1).ok());
    const struct {
        const char* what;
        int index;
        const char* message;
    } mistakes[] = {
        {"no reader yet", 0, "stream 0 has no reader: create one first"},
        {"index past the streams", 2, "no stream 2: the file has 2 (0 to 1)"},
        {"negative index", -1, "no stream -1: the file has 2 (0 to 1)"},
        {"the audio stream", 1, "stream 1 is not video"},
    };
    for (const auto& c : mistakes) {
        told = client->videoColour(c.index, colour);
        EXPECT_EQ(told.error, ClientError::BadStream) << c.what;
        EXPECT_EQ(told.message, c.message) << c.what;
    }
    // The file is not opened again: the reader that was missing above is added now, and the same
    // question succeeds.
    ASSERT_TRUE(client->createReader(0).ok());
    reel::host::ImportedFrame frame;
    ASSERT_TRUE(client->readVideo(0, frame).ok());
    EXPECT_TRUE(client->videoColour(0, colour).ok());
    EXPECT_STREQ(colour.conversion, "BT.601 limited");
    ASSERT_TRUE(client->close().ok());
    // Closing brings back the state before the first open, so the error is Closed and not
    // BadStream, although the index was valid a moment ago.
    EXPECT_EQ(client->videoColour(0, colour).error, ClientError::Closed) << "after close";
}

}  // namespace
}  // namespace reeltest
