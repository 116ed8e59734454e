// The file client: each rule a host follows over the commands, on reelport_fake, whose call
// log shows what reached the source, and on the real reelport where only a real reader shows
// the rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "fake_server.h"
#include "host/file_client.h"

namespace reeltest {
namespace {

using reel::host::ClientError;
using reel::host::ClientResult;
using reel::host::FileClient;
using reel::host::ImportedChunk;
using reel::host::ImportedFrame;

// A client on reelport_fake, and the fake's files in a folder of their own.
class FakeClient {
public:
    FakeClient() {
        reel::host::SessionOptions options;
        options.serverPath = programPath("reelport_fake");
        ClientResult started;
        client_ = FileClient::start(options, started);
        EXPECT_TRUE(client_) << started.message;
    }

    FileClient& operator*() { return *client_; }
    FileClient* operator->() { return client_.get(); }

    // A fake file described by `description` (see fake_media_source.cpp).
    std::string file(const std::string& name, const std::string& description) {
        std::string path = folder_.file(name);
        writeFile(path, description);
        return path;
    }

    // The calls that reached the fake since the last look.
    std::vector<std::string> newCalls() { return newCallLines(folder_, seen_); }

private:
    TempDir folder_;
    std::unique_ptr<FileClient> client_;
    std::size_t seen_ = 0;
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

TEST(FileClient, AFileThatFailsWhileItIsDescribedIsNotOpen) {
    const struct {
        const char* description;
        ClientError error;
        const char* message;
        bool released;  // reelport still answers, so the source is let go at once
    } cases[] = {
        {"streams 1 2\nout_of_memory_in GetInfo\n", ClientError::Server, "reelport refused GetSourceInfo", true},
        {"streams 1 2\nout_of_memory_in GetStreamTypes\n", ClientError::Server, "reelport refused GetStreamTypes",
         true},
        {"duration 2\n", ClientError::NotImportable, "holds no video or audio", true},
        {"streams 1 2\npause_in GetInfo 1000\n", ClientError::Timeout, "did not answer GetSourceInfo within 300 ms",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        FakeClient client;
        client->setResponseTimeout(300);
        ClientResult opened = client->open(client.file("bad.fake", c.description));
        EXPECT_EQ(opened.error, c.error);
        EXPECT_NE(opened.message.find(c.message), std::string::npos) << opened.message;
        EXPECT_EQ(client->requireOpen().error, ClientError::Closed);
        EXPECT_EQ(client->streamCount(), 0);
        EXPECT_EQ(client->duration(), 0.0);
        EXPECT_EQ(client->createReader(0).error, ClientError::Closed);
        EXPECT_EQ(client->seek(0.0).error, ClientError::Closed);
        EXPECT_EQ(contains(client.newCalls(), "source1 destroyed"), c.released);

        // The session goes on: the next file opens (after the late answer, if one is owed).
        client->setResponseTimeout(5000);
        ClientResult next = client->open(client.file("good.fake", "duration 2.5\nstreams 1 2\n"));
        ASSERT_TRUE(next.ok()) << next.message;
        EXPECT_EQ(client->streamCount(), 2);
        EXPECT_EQ(client->duration(), 2.5);
    }
}

TEST(FileClient, ReadersAreMadeOnRequestKeptWhileTheyReadAndRemadeAfterASeekOnceEnded) {
    FakeClient client;
    ASSERT_TRUE(client->open(client.file("clip.fake", "duration 1\nstreams 1 2\nframes 2\nchunks 3\n")).ok());
    client.newCalls();

    ImportedFrame frame;
    EXPECT_EQ(client->readVideo(0, frame).error, ClientError::BadStream);
    EXPECT_EQ(client->createReader(2).error, ClientError::BadStream);
    ASSERT_TRUE(client->createReader(0).ok());
    ASSERT_TRUE(client->createReader(1).ok());
    ASSERT_TRUE(client->createReader(0).ok());  // kept: it has not ended
    EXPECT_EQ(client.newCalls(), (std::vector<std::string>{"source1 CreateStream 0", "source1.video0 GetFormat",
                                                           "source1 CreateStream 1", "source1.audio1 GetFormat"}));
    ImportedChunk chunk;
    EXPECT_EQ(client->readAudio(0, chunk).error, ClientError::BadStream);  // stream 0 is video

    ASSERT_TRUE(client->readVideo(0, frame).ok());
    ASSERT_TRUE(client->readVideo(0, frame).ok());
    EXPECT_DOUBLE_EQ(frame.time, 0.04);
    EXPECT_EQ(client->readVideo(0, frame).error, ClientError::End);
    client.newCalls();
    // The end is remembered: nothing is asked of reelport until a seek.
    EXPECT_EQ(client->readVideo(0, frame).error, ClientError::End);
    EXPECT_TRUE(client.newCalls().empty());

    ASSERT_TRUE(client->seek(0.04).ok());
    // The ended video reader is made anew; the audio reader, not known to have ended, is asked.
    const std::vector<std::string> calls = client.newCalls();
    EXPECT_TRUE(contains(calls, "source1 CreateStream 0")) << joined(calls);
    EXPECT_TRUE(contains(calls, "source1.audio1 IsAtEnd")) << joined(calls);
    EXPECT_FALSE(contains(calls, "source1 CreateStream 1")) << joined(calls);
    ClientResult read = client->readVideo(0, frame);
    ASSERT_TRUE(read.ok()) << read.message;
    EXPECT_DOUBLE_EQ(frame.time, 0.04);
    ASSERT_TRUE(client->readAudio(1, chunk).ok());
    EXPECT_DOUBLE_EQ(chunk.time, 0.04);
}

TEST(FileClient, ArgumentsAndFilesAreCheckedBeforeAnythingIsSent) {
    FakeClient client;
    const std::string good = client.file("clip.fake", "duration 1\nstreams 1\nframes 1\n");
    ASSERT_TRUE(client->open(good).ok());
    client.newCalls();
    const struct {
        std::string path;
        ClientError error;
    } files[] = {
        {std::string(reel::layout::kPathSize, 'a'), ClientError::Argument},
        {"/nonexistent/clip.fake", ClientError::NoFile},
        {"/tmp", ClientError::NoFile},
    };
    for (const auto& file : files) EXPECT_EQ(client->open(file.path).error, file.error) << file.path;
    EXPECT_EQ(client->seek(-1.0).error, ClientError::Argument);
    EXPECT_EQ(client->seek(std::numeric_limits<double>::quiet_NaN()).error, ClientError::Argument);
    EXPECT_TRUE(client.newCalls().empty());
    // A file that cannot be opened leaves the open one as it was.
    EXPECT_TRUE(client->requireStream(0).ok());
}

// The seeks and the video reads that reached the source, in order.
std::vector<std::string> seeksAndReads(const std::vector<std::string>& calls) {
    std::vector<std::string> kept;
    for (const std::string& call : calls)
        if (call.rfind("source1 Seek ", 0) == 0 || call.rfind("source1.video0 Read ", 0) == 0) kept.push_back(call);
    return kept;
}

TEST(FileClient, ABatchReadsEachFrameOnceInOrderSeekingOnlyWhereItMustAndAnswersInTheCallersOrder) {
    FakeClient client;
    ASSERT_TRUE(client->open(client.file("clip.fake", "duration 1\nstreams 1 2\nframes 10\nchunks 3\n")).ok());
    ASSERT_TRUE(client->createReader(0).ok());
    ASSERT_TRUE(client->createReader(1).ok());
    client.newCalls();

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Frames at 25 per second: 0.2 s is frame 5, 0.04 and 0.05 s frame 1, 0.08 s frame 2,
    // 0.36 s frame 9 (the last), 0.4 and 10 s lie past the end.
    const std::vector<double> times = {0.2, 0.04, nan, 0.2, 0.05, 0.4, 0.08, -1.0, 0.36, 10.0};
    std::vector<std::pair<double, std::vector<std::size_t>>> delivered;
    std::vector<ClientResult> entries;
    const ClientResult batch = client->readVideoAt(
        0, times,
        [&](const ImportedFrame& frame, const std::vector<std::size_t>& asked) {
            // The fake's frame n: byte k is (k + 7n) & 255.
            const auto number = static_cast<std::size_t>(frame.time * 25 + 0.5);
            EXPECT_EQ(frame.data[3], static_cast<std::uint8_t>(3 + 7 * number)) << frame.time;
            delivered.emplace_back(frame.time, asked);
        },
        entries);
    ASSERT_TRUE(batch.ok()) << batch.message;
    const std::vector<std::pair<double, std::vector<std::size_t>>> expected = {
        {0.04, {1, 4}}, {0.08, {6}}, {0.2, {0, 3}}, {0.36, {8}}};
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(seeksAndReads(client.newCalls()),
              (std::vector<std::string>{
                  "source1 Seek 0.040000000000000001", "source1.video0 Read 1", "source1.video0 Read 2",
                  "source1 Seek 0.20000000000000001", "source1.video0 Read 5", "source1 Seek 0.35999999999999999",
                  "source1.video0 Read 9", "source1.video0 Read 10", "source1 Seek 10", "source1.video0 Read 250"}));
    const struct {
        std::size_t entry;
        ClientError error;
        const char* message;
    } failures[] = {
        {2, ClientError::Argument, "no frame at nan s: a time is a finite number >= 0"},
        {5, ClientError::End, "no frame 10 (0.4 s): the video stream ends before it"},
        {7, ClientError::Argument, "no frame at -1 s: a time is a finite number >= 0"},
        {9, ClientError::End, "no frame 250 (10 s): the video stream ends before it"},
    };
    ASSERT_EQ(entries.size(), times.size());
    for (std::size_t entry = 0; entry < times.size(); ++entry) {
        const auto* failed =
            std::find_if(std::begin(failures), std::end(failures), [&](const auto& f) { return f.entry == entry; });
        if (failed == std::end(failures)) {
            EXPECT_TRUE(entries[entry].ok()) << entry << ": " << entries[entry].message;
            continue;
        }
        EXPECT_EQ(entries[entry].error, failed->error) << entry;
        EXPECT_EQ(entries[entry].message, failed->message) << entry;
    }
    // The stream reads on after a batch that ended it: a seek makes the reader anew.
    ImportedFrame frame;
    ASSERT_TRUE(client->seek(0.0).ok());
    ASSERT_TRUE(client->readVideo(0, frame).ok());
    EXPECT_EQ(frame.time, 0.0);
}

TEST(FileClient, ABatchThatCannotBeDoneFailsAsAWholeAndEveryEntryHoldsWhy) {
    FakeClient client;
    const std::string path = client.file("clip.fake", "duration 1\nstreams 1 2\nframes 10\nchunks 3\n");
    const std::vector<double> times = {0.1, 0.2};
    const auto nothing = [](const ImportedFrame&, const std::vector<std::size_t>&) { ADD_FAILURE() << "a frame"; };
    std::vector<ClientResult> entries;
    EXPECT_EQ(client->readVideoAt(0, times, nothing, entries).error, ClientError::Closed);
    ASSERT_TRUE(client->open(path).ok());
    const struct {
        int index;
        ClientError error;
    } refused[] = {{0, ClientError::BadStream}, {1, ClientError::BadStream}, {2, ClientError::BadStream}};
    ASSERT_TRUE(client->createReader(1).ok());
    for (const auto& c : refused) {
        EXPECT_EQ(client->readVideoAt(c.index, times, nothing, entries).error, c.error) << c.index;
        ASSERT_EQ(entries.size(), times.size());
        for (const ClientResult& entry : entries) EXPECT_EQ(entry.error, c.error);
    }

    // reelport ends in the batch's first seek: nothing more can be read.
    ASSERT_TRUE(client->open(client.file("ends.fake", "duration 1\nstreams 1\nframes 10\nend_in Seek\n")).ok());
    ASSERT_TRUE(client->createReader(0).ok());
    const ClientResult batch = client->readVideoAt(0, {0.1, -1.0, 0.2}, nothing, entries);
    EXPECT_EQ(batch.error, ClientError::Server);
    EXPECT_EQ(batch.message, "reelport ended without answering Seek");
    const ClientError expected[] = {ClientError::Server, ClientError::Argument, ClientError::Server};
    for (std::size_t entry = 0; entry < 3; ++entry) EXPECT_EQ(entries[entry].error, expected[entry]) << entry;
}

}  // namespace
}  // namespace reeltest
