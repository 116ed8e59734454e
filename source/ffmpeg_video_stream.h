#pragma once
// FFMPEGVideoStream: delivers the video of an FFMPEGSource one frame per Read.
//
// Each Read takes the source's worker frame at frameCounter (videoWidthNative x
// videoHeightNative BGRA pixels, top row first; see FFMPEGSource::takeVideoFrame) and delivers its
// visible picture (videoWidth x videoHeight at videoCropLeft, videoCropTop) bottom row first,
// where it lies: the record names its rows, which the server copies into the block once. It
// is stamped frameCounter / videoFrameRate seconds. The reader
// holds no pipe of its own, so after a Seek it reads from the new time. Once there is no
// frame to read the reader stays at its end, also across seeks.
//
// The reader refers to its source without owning it and must not be used after the source
// is destroyed; destroying the reader itself never reaches the source.
// The frame's bytes stay valid until the next read of any reader of the source. One thread.

#include <cstdint>
#include <memory>

#include "server/media_source.h"

namespace reel {

class FFMPEGSource;

class FFMPEGVideoStream : public VideoStream {
public:
    // A reader whose picture does not fit in the worker's frame can deliver nothing and is at
    // its end from the start. Memory that cannot be had throws std::bad_alloc (see
    // server/command_loop.h).
    static std::unique_ptr<FFMPEGVideoStream> Create(FFMPEGSource& source);

    VideoFormat GetFormat() override;
    std::int32_t Read(VideoFrame& frame) override;
    void StreamOp3() override {}
    bool IsAtEnd() override { return atEnd_; }
    // The colour facts of the probe's report.
    VideoColour GetColour() override;

private:
    explicit FFMPEGVideoStream(FFMPEGSource& source) : source_(source) {}

    FFMPEGSource& source_;
    bool atEnd_ = false;
};

}  // namespace reel
