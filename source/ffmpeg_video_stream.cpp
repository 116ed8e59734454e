#include "source/ffmpeg_video_stream.h"

#include <climits>
#include <cstring>
#include <memory>

#include "contract/worker_contract.h"
#include "source/ffmpeg_source.h"

namespace reel {

namespace {

// True when the visible picture lies inside the worker's frame and one frame fits an int.
bool pictureFitsFrame(const VideoProperties& p) {
    if (p.videoWidthNative <= 0 || p.videoHeightNative <= 0) return false;
    if (p.videoWidth < 0 || p.videoHeight < 0 || p.videoCropLeft < 0 || p.videoCropTop < 0) return false;
    if (static_cast<long long>(p.videoCropLeft) + p.videoWidth > p.videoWidthNative) return false;
    if (static_cast<long long>(p.videoCropTop) + p.videoHeight > p.videoHeightNative) return false;
    return static_cast<long long>(p.videoWidthNative) * p.videoHeightNative * contract::kBytesPerPixel <= INT_MAX;
}

}  // namespace

std::unique_ptr<FFMPEGVideoStream> FFMPEGVideoStream::Create(FFMPEGSource& source) {
    std::unique_ptr<FFMPEGVideoStream> reader(new FFMPEGVideoStream(source));
    const VideoProperties& p = source.properties();
    if (!pictureFitsFrame(p)) {
        reader->atEnd_ = true;
        return reader;
    }
    reader->frameBytes_ = p.videoWidthNative * p.videoHeightNative * contract::kBytesPerPixel;
    reader->frameBuffer_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(reader->frameBytes_));
    reader->readBuffer_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(reader->frameBytes_));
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
    int count = 0;
    // An incomplete last frame is dropped.
    if (!source_.readPipe(source_.videoPipe(), readBuffer_.get(), frameBytes_, count) || count != frameBytes_) {
        atEnd_ = true;
        return ReadNothingMore;
    }
    cutAndFlip();
    const VideoProperties& p = source_.properties();
    frame.data = frameBuffer_.get();
    frame.size = p.videoWidth * p.videoHeight * contract::kBytesPerPixel;
    frame.time = static_cast<double>(source_.frameCounter()) / static_cast<double>(p.videoFrameRate);
    source_.countFrame();
    return ReadDelivered;
}

void FFMPEGVideoStream::cutAndFlip() {
    const VideoProperties& p = source_.properties();
    constexpr std::size_t kPixelBytes = contract::kBytesPerPixel;
    const std::size_t rowBytes = static_cast<std::size_t>(p.videoWidth) * kPixelBytes;
    const std::size_t nativeRowBytes = static_cast<std::size_t>(p.videoWidthNative) * kPixelBytes;
    const std::uint8_t* from = readBuffer_.get() + static_cast<std::size_t>(p.videoCropTop) * nativeRowBytes +
                               static_cast<std::size_t>(p.videoCropLeft) * kPixelBytes;
    for (int row = 0; row < p.videoHeight; ++row) {
        std::uint8_t* to = frameBuffer_.get() + static_cast<std::size_t>(p.videoHeight - 1 - row) * rowBytes;
        std::memcpy(to, from + static_cast<std::size_t>(row) * nativeRowBytes, rowBytes);
    }
}

}  // namespace reel
