#pragma once
// Converts decoded audio to the audio pipe's form: signed 16-bit little-endian, two channels
// interleaved, at the output sample rate. Any channel layout is mixed down to stereo the way
// FFmpeg's own tools do; a mono source is put on both channels unchanged. A frame whose
// format, layout or rate differs from the one before reconfigures the converter. Owned and
// used by one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "worker/byte_buffer.h"
#include "worker/ffmpeg_handles.h"

namespace reeldeck {

struct ConvertedBlock {
    bool ok = false;  // false: the converter failed; nothing more can be converted
    const uint8_t* data = nullptr;
    int64_t sampleFrames = 0;  // of reel::kSampleFrameBytes each; valid until the next call
};

class AudioConverter {
public:
    // A converter for what `decoder` says it delivers. Empty when FFmpeg's converter cannot
    // be made for it.
    static std::optional<AudioConverter> create(const AVCodecContext& decoder, int outputSampleRate);

    // Converts one decoded frame. The output buffer grows to whatever the frame needs.
    ConvertedBlock convert(const AVFrame& frame);
    // Gives what the converter still holds at the end of the input.
    ConvertedBlock drain();

private:
    struct LayoutDeleter {
        void operator()(AVChannelLayout* layout) const {
            av_channel_layout_uninit(layout);
            delete layout;
        }
    };

    explicit AudioConverter(int outputSampleRate) : outputSampleRate_(outputSampleRate) {}
    bool matches(const AVChannelLayout& layout, int format, int sampleRate) const;
    bool configure(const AVChannelLayout& layout, int format, int sampleRate);
    ConvertedBlock run(const uint8_t* const* input, int inputSamples);

    int outputSampleRate_;
    ConverterPtr converter_;
    std::unique_ptr<AVChannelLayout, LayoutDeleter> inputLayout_;
    int inputFormat_ = AV_SAMPLE_FMT_NONE;
    int inputSampleRate_ = 0;
    ByteBuffer output_;
};

}  // namespace reeldeck
