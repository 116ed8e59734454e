#include "source/ffmpeg_video_stream.h"

#include <cstring>
#include <memory>

#include "contract/worker_contract.h"
#include "source/ffmpeg_source.h"

namespace reel {

std::unique_ptr<FFMPEGVideoStream> FFMPEGVideoStream::Create(FFMPEGSource& source) {
    std::unique_ptr<FFMPEGVideoStream> reader(new FFMPEGVideoStream(source));
    const VideoProperties& p = source.properties();
    if (source.videoFrameBytes() == 0) {
        reader->atEnd_ = true;
        return reader;
    }
    const std::size_t pictureBytes = static_cast<std::size_t>(p.videoWidth) * static_cast<std::size_t>(p.videoHeight) *
                                     contract::kBytesPerPixel;
    reader->frameBuffer_ = std::make_unique<std::uint8_t[]>(pictureBytes);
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

std::int32_t FFMPEGVideoStream::Read(VideoFrame& frame) {
    if (atEnd_) return ReadNothingMore;
    const std::uint8_t* native = source_.videoFrame();
    if (!native) {
        atEnd_ = true;
        return ReadNothingMore;
    }
    cutAndFlip(native);
    const VideoProperties& p = source_.properties();
    frame.data = frameBuffer_.get();
    frame.size = p.videoWidth * p.videoHeight * contract::kBytesPerPixel;
    frame.time = static_cast<double>(source_.frameCounter()) / static_cast<double>(p.videoFrameRate);
    source_.countFrame();
    return ReadDelivered;
}

void FFMPEGVideoStream::cutAndFlip(const std::uint8_t* native) {
    const VideoProperties& p = source_.properties();
    constexpr std::size_t kPixelBytes = contract::kBytesPerPixel;
    const std::size_t rowBytes = static_cast<std::size_t>(p.videoWidth) * kPixelBytes;
    const std::size_t nativeRowBytes = static_cast<std::size_t>(p.videoWidthNative) * kPixelBytes;
    const std::uint8_t* from = native + static_cast<std::size_t>(p.videoCropTop) * nativeRowBytes +
                               static_cast<std::size_t>(p.videoCropLeft) * kPixelBytes;
    for (int row = 0; row < p.videoHeight; ++row) {
        std::uint8_t* to = frameBuffer_.get() + static_cast<std::size_t>(p.videoHeight - 1 - row) * rowBytes;
        std::memcpy(to, from + static_cast<std::size_t>(row) * nativeRowBytes, rowBytes);
    }
}

}  // namespace reel
