/*
 * Starts an import session for a test, then checks what it reports and delivers against expected
 * values and FFmpeg's decode. A test first gets a session with its readers created, then passes it
 * to the checks. The two read-to-the-end checks consume the streams: they keep a running position,
 * use it to predict each timestamp and find the matching reference bytes, and finally compare the
 * total with the reference length, so a stream that ends early fails too.
 */
#include "import_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "reference_decode.h"
#include "test_support.h"

namespace reeltest {

// Uses EXPECT with explicit returns because gtest's ASSERT macros need a void function. On a null
// return the session, if it had started, is already destroyed, so callers must test the pointer
// before using it.
std::unique_ptr<reel::host::HostSession> openImport(const std::string& path, std::vector<int> streamIndexes) {
    std::string error;
    auto session = reel::host::HostSession::start(reel::host::SessionOptions(), &error);
    EXPECT_TRUE(session) << error;
    if (!session) return nullptr;
    auto opened = session->openSource(path);
    EXPECT_TRUE(opened.ok()) << "OpenSource " << path << ": status " << opened.status;
    if (!opened.ok()) return nullptr;
    for (int index : streamIndexes) {
        auto created = session->createStream(index);
        EXPECT_TRUE(created.ok()) << "CreateStream " << index;
        if (!created.ok()) return nullptr;
    }
    return session;
}

void expectStreamTypes(reel::host::HostSession& session, const std::vector<std::int32_t>& types) {
    auto reply = session.getStreamTypes();
    ASSERT_TRUE(reply.ok());
    // A fatal check, so the loop below never indexes past the count that was reported.
    ASSERT_EQ(reply.count, static_cast<std::int32_t>(types.size()));
    for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(reply.types[i], types[i]) << "stream " << i;
}

void expectAudioFormat(reel::host::HostSession& session, int index, int sampleRate, int channels, int bitsPerSample) {
    auto reply = session.getAudioFormat(index);
    ASSERT_TRUE(reply.ok()) << "reader " << index;
    EXPECT_TRUE(reply.format.valid) << "reader " << index;
    EXPECT_EQ(reply.format.sampleRate, sampleRate) << "reader " << index;
    EXPECT_EQ(reply.format.channels, channels) << "reader " << index;
    EXPECT_EQ(reply.format.bitsPerSample, bitsPerSample) << "reader " << index;
}

int expectVideoToTheEnd(reel::host::HostSession& session, int index, const std::string& reference,
                        const PictureGeometry& g, std::int64_t firstFrame) {
    const std::size_t nativeBytes = static_cast<std::size_t>(g.nativeWidth * g.nativeHeight) * 4;
    // Whole frames only: the division drops an incomplete frame at the end of the reference.
    const std::size_t referenceFrames = reference.size() / nativeBytes;
    const auto first = static_cast<std::size_t>(firstFrame);
    EXPECT_GT(referenceFrames, first);
    std::size_t k = 0;
    for (;; ++k) {
        auto frame = session.readVideo(index);
        EXPECT_TRUE(frame.ok()) << "frame " << first + k;
        if (!frame.delivered()) break;
        // Must come before the pointer below is formed, or an extra frame would be compared with
        // memory past the reference. With firstFrame 50 and 250 reference frames, k = 200 stops
        // here.
        if (first + k >= referenceFrames) {
            ADD_FAILURE() << "frame " << first + k << " delivered past the " << referenceFrames
                          << " frames of FFmpeg's decode";
            return static_cast<int>(k);
        }
        EXPECT_EQ(frame.size, g.width * g.height * 4) << "frame " << first + k;
        // With firstFrame 50 at 25 frames per second, k = 3 must be stamped 53 / 25 = 2.12.
        EXPECT_DOUBLE_EQ(frame.time, static_cast<double>(first + k) / g.frameRate) << "frame " << first + k;
        auto want = reinterpret_cast<const std::uint8_t*>(reference.data()) + (first + k) * nativeBytes;
        std::string difference = pictureDifference(frame.data, g.width, g.height, want, g.nativeWidth);
        // Stops at the first mismatch, since one skipped frame would make the later ones differ as
        // well.
        if (!difference.empty()) {
            ADD_FAILURE() << "frame " << first + k << ": " << difference;
            return static_cast<int>(k);
        }
    }
    EXPECT_EQ(first + k, referenceFrames) << "frames delivered before the end";
    EXPECT_EQ(session.videoIsAtEnd(index).atEnd, 1u);
    EXPECT_EQ(session.readVideo(index).readStatus, reel::ReadNothingMore) << "a read after the end";
    return static_cast<int>(k);
}

void expectAudioToTheEnd(reel::host::HostSession& session, const std::vector<int>& indexes, const std::string& pcm,
                         int sampleRate) {
    const int chunkFrames = sampleRate / 10;
    std::int64_t total = 0;
    bool shortChunkSeen = false;
    for (std::size_t n = 0;; ++n) {
        // The readers take turns on one shared timeline, so `indexes` must not be empty. At 48000
        // Hz with two readers, the first gets samples from 0 and the second continues from 4800,
        // at 0.1 seconds.
        int index = indexes[n % indexes.size()];
        auto chunk = session.readAudio(index);
        EXPECT_TRUE(chunk.ok()) << "chunk " << n;
        if (!chunk.delivered()) break;
        EXPECT_FALSE(shortChunkSeen) << "chunk " << n << " follows a shorter chunk";
        EXPECT_GT(chunk.sampleFrames, 0) << "chunk " << n;
        EXPECT_LE(chunk.sampleFrames, chunkFrames) << "chunk " << n;
        // Set after the check above, so a short chunk passes only when no other chunk follows it.
        shortChunkSeen = chunk.sampleFrames < chunkFrames;
        EXPECT_EQ(chunk.size, chunk.sampleFrames * 4) << "chunk " << n;
        EXPECT_DOUBLE_EQ(chunk.time, static_cast<double>(total) / sampleRate) << "chunk " << n;
        std::string difference = pcmDifference(chunk.data, chunk.size, pcm, total);
        if (!difference.empty()) {
            ADD_FAILURE() << "chunk " << n << " (reader " << index << "): " << difference;
            return;
        }
        // Advances only after the time and byte checks, which both need the chunk's starting
        // position.
        total += chunk.sampleFrames;
    }
    EXPECT_EQ(total * 4, static_cast<std::int64_t>(pcm.size())) << "sample frames delivered before the end";
    for (int index : indexes) EXPECT_EQ(session.audioIsAtEnd(index).atEnd, 1u) << "reader " << index;
}

}  // namespace reeltest
