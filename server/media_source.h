#pragma once
// The interfaces behind the host's commands: one media source per opened file, and the
// stream readers it makes, with the records of protocol/records.h. The command server only
// calls these; source/ implements them.
//
// Ownership: CreateMediaSource and CreateStream hand their result to the caller, who
// destroys it through its virtual destructor. A reader depends on the source that made it
// and must not be used after that source is destroyed. The server destroys a source before
// the readers it made, so a reader's destructor must not reach its source. All calls come
// from the server's one thread. Failures are results: none (nullptr) or Read status 3;
// nothing throws.

#include <cstdint>

#include "protocol/records.h"

namespace reel {

class VideoStream {
public:
    virtual ~VideoStream() {}
    virtual VideoFormat GetFormat() = 0;
    // Fills `frame` and answers ReadDelivered, or answers ReadNothingMore and leaves it.
    virtual std::int32_t Read(VideoFrame& frame) = 0;
    virtual void StreamOp3() = 0;
    virtual bool IsAtEnd() = 0;
    // The stream's colour facts and what the reader does with them; texts NUL-terminated.
    virtual VideoColour GetColour() = 0;
};

class AudioStream {
public:
    virtual ~AudioStream() {}
    virtual AudioFormat GetFormat() = 0;
    virtual std::int32_t Read(AudioChunk& chunk) = 0;
    virtual void StreamOp3() = 0;
    virtual bool IsAtEnd() = 0;
};

// A reader of either kind. The two kinds share no base; the host's command code says
// which kind an entry is used as, and the server checks it before every call.
struct MediaStream {
    VideoStream* video = nullptr;  // at most one of the two is set
    AudioStream* audio = nullptr;
};

class MediaSource {
public:
    virtual ~MediaSource() {}
    virtual SourceInfo GetInfo() = 0;
    // Sets count (at most kMaxStreams) and types[0..count-1]; `word` is the host's, unused.
    virtual void GetStreamTypes(std::uint32_t word, std::int32_t types[kMaxStreams], std::int32_t& count) = 0;
    // A new reader for stream `index`, or an empty one.
    virtual MediaStream CreateStream(std::int32_t index) = 0;
    virtual void SourceOp4() = 0;
    virtual void SourceOp5() = 0;
    // Moves delivery of every reader of this source to `seconds`.
    virtual void Seek(double seconds) = 0;
    virtual void SourceOp7(std::uint32_t first, std::uint32_t second) = 0;
    virtual void SourceOp8(std::uint32_t word) = 0;
    virtual void GetEntryList(EntryList& list) = 0;
    virtual void SourceOp10(std::uint32_t word) = 0;
};

// Makes a source for the file at `path` (16-bit units, NUL-terminated, each unit one byte
// of the host's path), or nullptr when none can be made. openArgument is the host's, unused.
MediaSource* CreateMediaSource(const char16_t* path, std::uint32_t openArgument);

}  // namespace reel
