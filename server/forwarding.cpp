#include "server/forwarding.h"

#include <cstring>
#include <memory>

#include "platform/trace.h"
#include "protocol/block_records.h"
#include "protocol/host_command.h"

namespace reel {

void forwardGetInfo(MediaSource& source, BlockView block) {
    packRecord(block, layout::SourceInfoRecord, source.GetInfo());
}

void forwardGetStreamTypes(MediaSource& source, BlockView block) {
    std::int32_t types[MaxStreams];
    for (std::size_t i = 0; i < MaxStreams; ++i) types[i] = block.int32(layout::StreamTypes + 4 * i);
    std::int32_t count = 0;
    source.GetStreamTypes(block.word(layout::Word), types, count);
    for (std::size_t i = 0; i < MaxStreams; ++i) block.setInt32(layout::StreamTypes + 4 * i, types[i]);
    block.setInt32(layout::StreamCount, count);
}

void forwardSourceOp4(MediaSource& source, BlockView) { source.SourceOp4(); }

void forwardSourceOp5(MediaSource& source, BlockView) { source.SourceOp5(); }

void forwardSourceOp8(MediaSource& source, BlockView block) { source.SourceOp8(block.word(layout::Word)); }

void forwardGetEntryList(MediaSource& source, BlockView block) {
    auto list = std::make_unique<EntryList>();
    source.GetEntryList(*list);
    packEntryList(block, *list);
}

void forwardSourceOp10(MediaSource& source, BlockView block) { source.SourceOp10(block.word(layout::Word)); }

void forwardSeek(MediaSource& source, BlockView block) { source.Seek(block.real(layout::SeekTime)); }

void forwardGetFormat(VideoStream& reader, BlockView block) {
    packRecord(block, layout::FormatRecord, reader.GetFormat());
}

void forwardGetFormat(AudioStream& reader, BlockView block) {
    packRecord(block, layout::FormatRecord, reader.GetFormat());
}

namespace {

// Where a delivery of each kind goes and how its record is told.
struct VideoDelivery {
    using Record = VideoFrame;
    static constexpr std::size_t Data = block::VideoData;
    static constexpr std::size_t DataSize = block::VideoDataSize;
    static constexpr std::size_t ReadStatus = layout::VideoReadStatus;
    static VideoReadRecord packed(const VideoFrame& frame) {
        return {static_cast<std::uint32_t>(Data), frame.size, frame.time};
    }
};

struct AudioDelivery {
    using Record = AudioChunk;
    static constexpr std::size_t Data = block::AudioData;
    static constexpr std::size_t DataSize = block::AudioDataSize;
    static constexpr std::size_t ReadStatus = layout::AudioReadStatus;
    static AudioReadRecord packed(const AudioChunk& chunk) {
        return {static_cast<std::uint32_t>(Data), chunk.size, chunk.sampleFrames, chunk.time};
    }
};

template <typename Delivery, typename Reader>
void deliver(Reader& reader, BlockView block) {
    typename Delivery::Record record;
    std::int32_t status = reader.Read(record);
    if (status == ReadDelivered) {
        bool fits = record.size >= 0 && static_cast<std::size_t>(record.size) <= Delivery::DataSize &&
                    (record.data || record.size == 0);
        if (!fits) {
            platform::trace("a delivery of %d bytes does not fit its data area\n", record.size);
            status = ReadNothingMore;
        }
    }
    block.setInt32(Delivery::ReadStatus, status);
    if (status != ReadDelivered) return;
    if (record.size > 0) std::memcpy(block.at(Delivery::Data), record.data, static_cast<std::size_t>(record.size));
    packRecord(block, layout::ReadRecord, Delivery::packed(record));
}

}  // namespace

void forwardRead(VideoStream& reader, BlockView block) { deliver<VideoDelivery>(reader, block); }

void forwardRead(AudioStream& reader, BlockView block) { deliver<AudioDelivery>(reader, block); }

void forwardStreamOp3(VideoStream& reader, BlockView) { reader.StreamOp3(); }

void forwardStreamOp3(AudioStream& reader, BlockView) { reader.StreamOp3(); }

void forwardIsAtEnd(VideoStream& reader, BlockView block) { block.setWord(layout::AtEnd, reader.IsAtEnd() ? 1 : 0); }

void forwardIsAtEnd(AudioStream& reader, BlockView block) { block.setWord(layout::AtEnd, reader.IsAtEnd() ? 1 : 0); }

}  // namespace reel
