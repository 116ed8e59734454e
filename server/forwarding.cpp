/*
 * Carries each operation from the block to a source or reader and its result back into the block.
 * Most functions are a single call, with packRecord or packEntryList laying out a returned record.
 * Reads take a longer path: deliver calls the reader, checks the delivery against its data area,
 * writes the read status, copies the bytes and finally packs the record. The video and audio
 * overloads share names so that the handler templates can use one name for both kinds.
 */
#include "server/forwarding.h"

#include <cstring>
#include <memory>

#include "platform/trace.h"
#include "protocol/block_records.h"
#include "protocol/host_command.h"

namespace reel {

void forwardGetInfo(MediaSource& source, BlockView block) {
    packRecord(block, layout::kSourceInfoRecord, source.GetInfo());
}

void forwardGetStreamTypes(MediaSource& source, BlockView block) {
    // Loaded from the block first because all the slots are written back below. If the source sets
    // two types, slots 0 and 1 change and the others get their own values again.
    std::int32_t types[kMaxStreams];
    for (std::size_t i = 0; i < kMaxStreams; ++i) types[i] = block.int32(layout::kStreamTypes + 4 * i);
    std::int32_t count = 0;
    source.GetStreamTypes(block.word(layout::kWord), types, count);
    for (std::size_t i = 0; i < kMaxStreams; ++i) block.setInt32(layout::kStreamTypes + 4 * i, types[i]);
    block.setInt32(layout::kStreamCount, count);
}

void forwardSourceOp4(MediaSource& source, BlockView) { source.SourceOp4(); }

void forwardSourceOp5(MediaSource& source, BlockView) { source.SourceOp5(); }

void forwardSourceOp8(MediaSource& source, BlockView block) { source.SourceOp8(block.word(layout::kWord)); }

void forwardGetEntryList(MediaSource& source, BlockView block) {
    // The allocation comes before the call, so when memory runs out the source has not been asked
    // and the block is unchanged.
    auto list = std::make_unique<EntryList>();
    source.GetEntryList(*list);
    packEntryList(block, *list);
}

void forwardSourceOp10(MediaSource& source, BlockView block) { source.SourceOp10(block.word(layout::kWord)); }

void forwardSeek(MediaSource& source, BlockView block) { source.Seek(block.real(layout::kSeekTime)); }

void forwardGetFormat(VideoStream& reader, BlockView block) {
    packRecord(block, layout::kFormatRecord, reader.GetFormat());
}

void forwardGetFormat(AudioStream& reader, BlockView block) {
    packRecord(block, layout::kFormatRecord, reader.GetFormat());
}

namespace {

// Where a delivery of each kind goes and how its record is told.
struct VideoDelivery {
    using Record = VideoFrame;
    // Doubles as the place to copy to and the value told to the host: an offset into the block,
    // which holds whatever address the host has mapped it at. A pointer of this process would mean
    // nothing there.
    static constexpr std::size_t kData = block::kVideoData;
    static constexpr std::size_t kDataSize = block::kVideoDataSize;
    static constexpr std::size_t kReadStatus = layout::kVideoReadStatus;
    static VideoReadRecord packed(const VideoFrame& frame) {
        return {static_cast<std::uint32_t>(kData), frame.size, frame.time};
    }
};

struct AudioDelivery {
    using Record = AudioChunk;
    static constexpr std::size_t kData = block::kAudioData;
    static constexpr std::size_t kDataSize = block::kAudioDataSize;
    static constexpr std::size_t kReadStatus = layout::kAudioReadStatus;
    static AudioReadRecord packed(const AudioChunk& chunk) {
        return {static_cast<std::uint32_t>(kData), chunk.size, chunk.sampleFrames, chunk.time};
    }
};

// Copies a delivery's bytes into the data area, once: packed, or row by row where its rows lie
// apart in memory.
void copyBytes(std::uint8_t* into, const AudioChunk& chunk) {
    // Relies on deliver having checked that the size is positive, fits the area and comes with
    // data.
    std::memcpy(into, chunk.data, static_cast<std::size_t>(chunk.size));
}

void copyBytes(std::uint8_t* into, const VideoFrame& frame) {
    // Testing rowBytes first also keeps the division below from dividing by zero.
    if (frame.rowBytes <= 0 || frame.rowStride == frame.rowBytes) {
        std::memcpy(into, frame.data, static_cast<std::size_t>(frame.size));
        return;
    }
    const auto rowBytes = static_cast<std::size_t>(frame.rowBytes);
    const std::uint8_t* row = frame.data;
    // The row count comes from the packed size, and only the source pointer moves by the stride.
    // With size 24, rowBytes 8 and rowStride 12, three rows are read at 0, 12 and 24 and written
    // at 0, 8 and 16.
    for (std::int32_t rows = frame.size / frame.rowBytes; rows > 0; --rows, row += frame.rowStride, into += rowBytes)
        std::memcpy(into, row, rowBytes);
}

template <typename Delivery, typename Reader>
void deliver(Reader& reader, BlockView block) {
    typename Delivery::Record record;
    std::int32_t status = reader.Read(record);
    if (status == ReadDelivered) {
        // The sign is tested before the cast, which would turn -1 into a huge unsigned size. A
        // delivery of size 0 may have no data pointer; a larger one must have it.
        bool fits = record.size >= 0 && static_cast<std::size_t>(record.size) <= Delivery::kDataSize &&
                    (record.data || record.size == 0);
        if (!fits) {
            platform::trace("a delivery of %d bytes does not fit its data area\n", record.size);
            // The host then sees an ordinary end of reading, while the command itself still
            // answers done.
            status = ReadNothingMore;
        }
    }
    // Written on every path, so the host can tell a delivery from none. Without a delivery, the
    // data area and the read record keep their earlier bytes.
    block.setInt32(Delivery::kReadStatus, status);
    if (status != ReadDelivered) return;
    // Skipped for size 0, where data may be null and must not reach memcpy.
    if (record.size > 0) copyBytes(block.at(Delivery::kData), record);
    packRecord(block, layout::kReadRecord, Delivery::packed(record));
}

}  // namespace

void forwardRead(VideoStream& reader, BlockView block) { deliver<VideoDelivery>(reader, block); }

void forwardRead(AudioStream& reader, BlockView block) { deliver<AudioDelivery>(reader, block); }

void forwardStreamOp3(VideoStream& reader, BlockView) { reader.StreamOp3(); }

void forwardStreamOp3(AudioStream& reader, BlockView) { reader.StreamOp3(); }

void forwardIsAtEnd(VideoStream& reader, BlockView block) { block.setWord(layout::kAtEnd, reader.IsAtEnd() ? 1 : 0); }

void forwardIsAtEnd(AudioStream& reader, BlockView block) { block.setWord(layout::kAtEnd, reader.IsAtEnd() ? 1 : 0); }

void forwardGetColour(VideoStream& reader, BlockView block) {
    packRecord(block, layout::kColourRecord, reader.GetColour());
}

}  // namespace reel
