// reelhost's import on the real reelport: the reads after a seek come from the new time, also
// for an audio reader that reached its end on its last, short chunk before a read said so.

#include <gtest/gtest.h>

#include <string>

#include "host/reelhost/import.h"
#include "test_support.h"

namespace reeltest {
namespace {

using reel::tool::Chunk;
using reel::tool::Failure;
using reel::tool::Import;
using reel::tool::ReadResult;

TEST(Import, AudioThatEndedOnAShortChunkReadsFromTheSeekTime) {
    Failure failure;
    auto import = Import::open(fixturePath("h264_aac.mp4"), reel::host::SessionOptions(), failure);
    ASSERT_TRUE(import) << failure.message;
    ASSERT_TRUE(import->audio());
    const int fullChunk = import->audio()->audio.sampleRate / 10;

    Chunk chunk;
    ASSERT_EQ(import->readAudio(chunk, failure), ReadResult::Delivered) << failure.message;
    const std::string first(reinterpret_cast<const char*>(chunk.data), static_cast<std::size_t>(chunk.size));
    ASSERT_EQ(chunk.time, 0.0);
    // Read up to the last chunk, which this file has short, and no further.
    while (chunk.sampleFrames == fullChunk)
        ASSERT_EQ(import->readAudio(chunk, failure), ReadResult::Delivered) << failure.message;
    ASSERT_GT(chunk.sampleFrames, 0);

    ASSERT_TRUE(import->seek(0.0, failure)) << failure.message;
    ASSERT_EQ(import->readAudio(chunk, failure), ReadResult::Delivered) << failure.message;
    EXPECT_EQ(chunk.time, 0.0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.data), static_cast<std::size_t>(chunk.size)), first);
}

}  // namespace
}  // namespace reeltest
