#pragma once
// The packed block form of the records that cross the SharedBlock. Each record is written
// field after field with no gaps: a boolean as a word holding 0 or 1, an integer as a
// 32-bit word, a floating-point value as a double, a text as its fixed-size field: its
// characters, a NUL and zeros to the end of the field. The in-process records (records.h)
// keep their natural layout; only these functions know the packed one. The server packs,
// a host unpacks. Offsets and sizes are in bytes.

#include <cstddef>
#include <cstdint>

#include "protocol/records.h"
#include "protocol/shared_block.h"

namespace reel {

// What ReadVideo and ReadAudio write after the stream index when a record was delivered.
struct VideoReadRecord {
    std::uint32_t data = 0;  // offset of the frame's bytes in the block
    std::int32_t size = 0;   // bytes
    double time = 0.0;       // seconds
};

struct AudioReadRecord {
    std::uint32_t data = 0;  // offset of the chunk's bytes in the block
    std::int32_t size = 0;   // bytes
    std::int32_t sampleFrames = 0;
    double time = 0.0;  // seconds
};

constexpr std::size_t kPackedSourceInfoSize = 12;
constexpr std::size_t kPackedVideoFormatSize = 48;
constexpr std::size_t kPackedAudioFormatSize = 16;
// bitDepth, then matrix, range, primaries, transfer and conversion, kColourTextSize bytes each.
constexpr std::size_t kPackedVideoColourSize = 4 + 5 * kColourTextSize;

void packRecord(BlockView block, std::size_t offset, const SourceInfo& record);
void packRecord(BlockView block, std::size_t offset, const VideoFormat& record);
void packRecord(BlockView block, std::size_t offset, const AudioFormat& record);
void packRecord(BlockView block, std::size_t offset, const VideoReadRecord& record);
void packRecord(BlockView block, std::size_t offset, const AudioReadRecord& record);
void packRecord(BlockView block, std::size_t offset, const VideoColour& record);

void unpackRecord(BlockView block, std::size_t offset, SourceInfo& record);
void unpackRecord(BlockView block, std::size_t offset, VideoFormat& record);
void unpackRecord(BlockView block, std::size_t offset, AudioFormat& record);
void unpackRecord(BlockView block, std::size_t offset, VideoReadRecord& record);
void unpackRecord(BlockView block, std::size_t offset, AudioReadRecord& record);
// A text ends at its NUL, or after kColourTextSize - 1 characters.
void unpackRecord(BlockView block, std::size_t offset, VideoColour& record);

// GetEntryList's answer: the count, then for each filled entry its value and its text up to
// and including the NUL (at most 128 bytes). The bytes of a text field after its NUL keep
// what they held. A count outside 0 to kMaxEntries is written as the nearest bound.
void packEntryList(BlockView block, const EntryList& list);
// Reads the count and the entries; each text ends at its NUL or after 127 characters.
void unpackEntryList(BlockView block, EntryList& list);

}  // namespace reel
