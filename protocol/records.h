#pragma once
// The records that the host's commands carry, in their in-process form, and the codes and
// limits that go with them. A host and the server share them; protocol/block_records.h packs
// them into the SharedBlock. Plain data: no ownership beyond what each field says.

#include <cstddef>
#include <cstdint>

namespace reel {

enum StreamType : std::int32_t { StreamTypeVideo = 1, StreamTypeAudio = 2 };

enum ReadStatus : std::int32_t { ReadDelivered = 0, ReadNothingMore = 3 };

constexpr int kMaxStreams = 16;
constexpr int kMaxEntries = 25;

struct SourceInfo {
    bool valid = false;
    double duration = 0.0;  // seconds
};

struct VideoFormat {
    bool valid = false;
    std::int32_t width = 0;  // pixels of the delivered frames
    std::int32_t height = 0;
    std::int32_t bitsPerPixel = 0;
    double frameDuration = 0.0;  // seconds per frame
    double frameRate = 0.0;      // frames per second
    bool formatFlag = false;
    std::int32_t aspectX = 0;  // display aspect ratio
    std::int32_t aspectY = 0;
    std::int32_t formatCode = 0;
};

// The colour facts of a video stream, as the decoder found them, and what the import does
// with them. Texts are NUL-terminated; a longer value is cut to kColourTextSize - 1 characters.
constexpr std::size_t kColourTextSize = 32;
constexpr char kUnknownColour[] = "unknown";  // a fact the file does not tell

struct VideoColour {
    std::int32_t bitDepth = 0;             // bits per component of the decoded pictures; 0: unknown
    char matrix[kColourTextSize] = {};     // FFmpeg's name of the YUV matrix: "bt709", "bt470bg", ...
    char range[kColourTextSize] = {};      // "limited", "full" or "unknown"
    char primaries[kColourTextSize] = {};  // FFmpeg's name: "bt709", "bt2020", ...
    char transfer[kColourTextSize] = {};   // FFmpeg's name: "bt709", "smpte2084", "arib-std-b67", ...
    // How the pictures become BGRA: "BT.709 limited", "tone-mapped from PQ", ...
    char conversion[kColourTextSize] = {};
};

struct AudioFormat {
    bool valid = false;
    std::int32_t sampleRate = 0;     // sample frames per second
    std::int32_t channels = 0;       // interleaved channels per sample frame
    std::int32_t bitsPerSample = 0;  // of one sample of one channel
};

// data belongs to the reader and stays valid until its next Read or its destruction. In the
// block the frame's bytes lie packed, bottom row first; in memory its rows may lie apart:
// with rowBytes above 0, `size` / rowBytes rows of rowBytes bytes, the first of them (the
// bottom row) at data and each next one rowStride bytes further on (negative: before it).
struct VideoFrame {
    const std::uint8_t* data = nullptr;
    std::int32_t size = 0;         // bytes
    double time = 0.0;             // presentation time, seconds
    std::int32_t rowBytes = 0;     // 0: the bytes lie packed at data
    std::ptrdiff_t rowStride = 0;  // bytes from one row's start to the next row's in memory
};

struct AudioChunk {
    const std::uint8_t* data = nullptr;
    std::int32_t size = 0;          // bytes
    std::int32_t sampleFrames = 0;  // sample frames at data
    double time = 0.0;              // presentation time of the first sample frame, seconds
};

struct EntryItem {
    std::uint32_t value = 0;
    char text[128] = {};  // NUL-terminated
};

struct EntryList {
    std::int32_t count = 0;  // 0 to kMaxEntries
    EntryItem entries[kMaxEntries];
};

}  // namespace reel
