/*
 * Turns the frames a source hands out into bottom-up 32-bit picture records without copying
 * pixels. Create settles whether there is anything to deliver, GetFormat and GetColour translate
 * the source's properties, and Read takes the source's next frame and describes the visible
 * rectangle inside it by pointer, size and stride. Once atEnd_ is true nothing here clears it, so
 * the first read without a frame ends the reader for good.
 */
#include "source/ffmpeg_video_stream.h"

#include <cstring>
#include <memory>

#include "contract/worker_contract.h"
#include "protocol/media_format.h"
#include "source/ffmpeg_source.h"

namespace reel {

std::unique_ptr<FFMPEGVideoStream> FFMPEGVideoStream::Create(FFMPEGSource& source) {
    std::unique_ptr<FFMPEGVideoStream> reader(new FFMPEGVideoStream(source));
    reader->atEnd_ = source.frameLayout() == nullptr;
    return reader;
}

VideoFormat FFMPEGVideoStream::GetFormat() {
    const VideoProperties& p = source_.properties();
    VideoFormat format;
    format.valid = true;
    format.width = p.videoWidth;
    format.height = p.videoHeight;
    format.bitsPerPixel = 32;
    format.frameDuration = 1.0 / static_cast<double>(p.videoFrameRate);
    format.frameRate = static_cast<double>(p.videoFrameRate);
    format.formatFlag = true;
    format.aspectX = p.videoAspectRatioX;
    format.aspectY = p.videoAspectRatioY;
    format.formatCode = 6;
    return format;
}

VideoColour FFMPEGVideoStream::GetColour() {
    const VideoProperties& p = source_.properties();
    VideoColour colour;
    colour.bitDepth = p.videoColourBitDepth;
    std::memcpy(colour.matrix, p.videoColourMatrix, sizeof colour.matrix);
    std::memcpy(colour.range, p.videoColourRange, sizeof colour.range);
    std::memcpy(colour.primaries, p.videoColourPrimaries, sizeof colour.primaries);
    std::memcpy(colour.transfer, p.videoColourTransfer, sizeof colour.transfer);
    std::memcpy(colour.conversion, p.videoColourConversion, sizeof colour.conversion);
    return colour;
}

std::int32_t FFMPEGVideoStream::Read(VideoFrame& frame) {
    if (atEnd_) return ReadNothingMore;
    const FFMPEGSource::PlacedFrame taken = source_.takeVideoFrame();
    if (!taken.data) {
        atEnd_ = true;
        return ReadNothingMore;
    }
    // The visible picture, bottom row first: its rows lie in the worker frame, read upwards.
    const VideoProperties& p = source_.properties();
    const std::ptrdiff_t stride = taken.stride;
    // With a crop top of 4 and a height of 1080 the record starts at row 1083 and the negative
    // stride walks up to row 4. A height of 0 would give a row above the crop, before the buffer
    // where the crop top is 0, so row 0 stands in.
    const std::ptrdiff_t bottomRow = p.videoHeight > 0 ? p.videoCropTop + p.videoHeight - 1 : 0;
    frame.data = taken.data + bottomRow * stride + p.videoCropLeft * kBytesPerPixel;
    frame.rowBytes = p.videoWidth * kBytesPerPixel;
    frame.rowStride = -stride;
    frame.size = frame.rowBytes * p.videoHeight;
    // The time follows the position the source reports, as this reader counts no frames itself.
    frame.time = contract::secondsAt(static_cast<double>(p.videoFrameRate), taken.position);
    return ReadDelivered;
}

}  // namespace reel
