/*
 * Moves records between their in-process structs and byte offsets in the block. Each packRecord or
 * unpackRecord overload places a Packer or Unpacker at the given offset and hands it to the
 * visitFields list for that record type, whose field() calls move the cursor along. The order of
 * calls in a list is therefore the byte layout, in both directions. Entry lists bypass the cursor:
 * their entries lie at a fixed stride, and their count is bounded both when written and when read.
 */
#include "protocol/block_records.h"

#include <algorithm>
#include <cstring>

#include "protocol/host_command.h"

namespace reel {

namespace {

// Writes fields one after the other from a starting offset.
class Packer {
public:
    Packer(BlockView block, std::size_t offset) : block_(block), offset_(offset) {}
    void field(const bool& value) { put(value ? 1u : 0u); }
    void field(const std::int32_t& value) { put(static_cast<std::uint32_t>(value)); }
    void field(const std::uint32_t& value) { put(value); }
    void field(const double& value) {
        // The offset need not be a multiple of 8: SourceInfo's duration starts 4 bytes into its
        // record. setReal writes byte by byte, so this works.
        block_.setReal(offset_, value);
        offset_ += 8;
    }
    template <std::size_t Size>
    void field(const char (&text)[Size]) {
        // Stopping at Size - 1 leaves the memset at least one byte to zero, so a 32-byte text
        // without a NUL is packed as 31 characters and a terminator.
        const std::size_t length = strnlen(text, Size - 1);
        std::memcpy(block_.at(offset_), text, length);
        std::memset(block_.at(offset_ + length), 0, Size - length);
        offset_ += Size;
    }

private:
    void put(std::uint32_t word) {
        block_.setWord(offset_, word);
        offset_ += 4;
    }
    BlockView block_;
    std::size_t offset_;
};

// Reads fields one after the other from a starting offset.
class Unpacker {
public:
    Unpacker(BlockView block, std::size_t offset) : block_(block), offset_(offset) {}
    // Any nonzero word reads as true, not just 1.
    void field(bool& value) { value = take() != 0; }
    void field(std::int32_t& value) { value = static_cast<std::int32_t>(take()); }
    void field(std::uint32_t& value) { value = take(); }
    void field(double& value) {
        value = block_.real(offset_);
        offset_ += 8;
    }
    template <std::size_t Size>
    void field(char (&text)[Size]) {
        const char* packed = reinterpret_cast<const char*>(block_.at(offset_));
        // The scan stays inside the field even when the block holds no NUL there, and the zero
        // fill below clears what the struct's text held before.
        const std::size_t length = strnlen(packed, Size - 1);
        std::memcpy(text, packed, length);
        std::memset(text + length, 0, Size - length);
        offset_ += Size;
    }

private:
    std::uint32_t take() {
        std::uint32_t word = block_.word(offset_);
        offset_ += 4;
        return word;
    }
    BlockView block_;
    std::size_t offset_;
};

// One field list per record, shared by packing and unpacking so the two cannot disagree.
template <typename Io, typename Record>
void visitFields(Io& io, Record& r, SourceInfo*) {
    io.field(r.valid);
    io.field(r.duration);
}

// Eight words and two doubles: 8 x 4 + 2 x 8 = 48 bytes, which must stay equal to
// kPackedVideoFormatSize.
template <typename Io, typename Record>
void visitFields(Io& io, Record& r, VideoFormat*) {
    io.field(r.valid);
    io.field(r.width);
    io.field(r.height);
    io.field(r.bitsPerPixel);
    io.field(r.frameDuration);
    io.field(r.frameRate);
    io.field(r.formatFlag);
    io.field(r.aspectX);
    io.field(r.aspectY);
    io.field(r.formatCode);
}

template <typename Io, typename Record>
void visitFields(Io& io, Record& r, AudioFormat*) {
    io.field(r.valid);
    io.field(r.sampleRate);
    io.field(r.channels);
    io.field(r.bitsPerSample);
}

// Packed at layout::kReadRecord, these 16 bytes run from 2056 to 2072, exactly where
// kVideoReadStatus begins; another field would overlap that status.
template <typename Io, typename Record>
void visitFields(Io& io, Record& r, VideoReadRecord*) {
    io.field(r.data);
    io.field(r.size);
    io.field(r.time);
}

// The sampleFrames word makes this record 20 bytes, so from 2056 it ends at 2076, which is
// kAudioReadStatus.
template <typename Io, typename Record>
void visitFields(Io& io, Record& r, AudioReadRecord*) {
    io.field(r.data);
    io.field(r.size);
    io.field(r.sampleFrames);
    io.field(r.time);
}

template <typename Io, typename Record>
void visitFields(Io& io, Record& r, VideoColour*) {
    io.field(r.bitDepth);
    io.field(r.matrix);
    io.field(r.range);
    io.field(r.primaries);
    io.field(r.transfer);
    io.field(r.conversion);
}

template <typename Record>
void pack(BlockView block, std::size_t offset, const Record& record) {
    Packer packer(block, offset);
    // The null pointer only selects the overload by its type and is never read. Since record is
    // const here, visitFields deduces a const Record, which Packer's const references accept.
    visitFields(packer, record, static_cast<Record*>(nullptr));
}

template <typename Record>
void unpack(BlockView block, std::size_t offset, Record& record) {
    Unpacker unpacker(block, offset);
    visitFields(unpacker, record, static_cast<Record*>(nullptr));
}

}  // namespace

void packRecord(BlockView b, std::size_t at, const SourceInfo& r) { pack(b, at, r); }
void packRecord(BlockView b, std::size_t at, const VideoFormat& r) { pack(b, at, r); }
void packRecord(BlockView b, std::size_t at, const AudioFormat& r) { pack(b, at, r); }
void packRecord(BlockView b, std::size_t at, const VideoReadRecord& r) { pack(b, at, r); }
void packRecord(BlockView b, std::size_t at, const AudioReadRecord& r) { pack(b, at, r); }
void packRecord(BlockView b, std::size_t at, const VideoColour& r) { pack(b, at, r); }

void unpackRecord(BlockView b, std::size_t at, SourceInfo& r) { unpack(b, at, r); }
void unpackRecord(BlockView b, std::size_t at, VideoFormat& r) { unpack(b, at, r); }
void unpackRecord(BlockView b, std::size_t at, AudioFormat& r) { unpack(b, at, r); }
void unpackRecord(BlockView b, std::size_t at, VideoReadRecord& r) { unpack(b, at, r); }
void unpackRecord(BlockView b, std::size_t at, AudioReadRecord& r) { unpack(b, at, r); }
void unpackRecord(BlockView b, std::size_t at, VideoColour& r) { unpack(b, at, r); }

// A count of -1 becomes 0 and 40 becomes 25, which keeps both loops below inside the entries
// array.
static std::int32_t boundedCount(std::int32_t count) { return std::clamp(count, 0, kMaxEntries); }

void packEntryList(BlockView block, const EntryList& list) {
    std::int32_t count = boundedCount(list.count);
    block.setInt32(layout::kEntryCount, count);
    for (std::int32_t i = 0; i < count; ++i) {
        const EntryItem& item = list.entries[i];
        // Entry 1 starts at 2056 + 132 = 2188, with its text at 2192.
        std::size_t at = layout::kEntries + layout::kEntryStride * static_cast<std::size_t>(i);
        block.setWord(at, item.value);
        // At most 127 characters, so the NUL lands no later than at + 131, the last byte of this
        // entry's stride.
        std::size_t length = strnlen(item.text, layout::kEntryTextSize - 1);
        std::memcpy(block.at(at + 4), item.text, length);
        *block.at(at + 4 + length) = '\0';
    }
}

void unpackEntryList(BlockView block, EntryList& list) {
    // Bounded before it is used as an index, because it comes from shared memory. Entries past the
    // count keep their earlier contents.
    list.count = boundedCount(block.int32(layout::kEntryCount));
    for (std::int32_t i = 0; i < list.count; ++i) {
        EntryItem& item = list.entries[i];
        std::size_t at = layout::kEntries + layout::kEntryStride * static_cast<std::size_t>(i);
        item.value = block.word(at);
        const char* text = reinterpret_cast<const char*>(block.at(at + 4));
        std::size_t length = strnlen(text, layout::kEntryTextSize - 1);
        std::memcpy(item.text, text, length);
        item.text[length] = '\0';
    }
}

}  // namespace reel
