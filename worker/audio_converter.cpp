/*
 * Wraps FFmpeg's resampler so that decoded frames of varying form come out as one steady form of
 * stereo sound. Each frame is first compared with the form the converter was set up for, and a
 * difference sets it up again before the samples go through. Frames and the final drain share one
 * conversion step and one output buffer, so a returned block must be used before the next call.
 */
#include "worker/audio_converter.h"

extern "C" {
#include <libswresample/swresample.h>
}

#include "contract/worker_contract.h"
#include "platform/trace.h"

namespace reeldeck {

namespace {

// The layout to convert from: a layout that names no channels is taken to be the usual
// one for its channel count, as FFmpeg's tools take it.
bool describedLayout(const AVChannelLayout& layout, AVChannelLayout& described) {
    // On success `described` belongs to the caller, who must uninitialise it. A count of 2 without
    // named channels becomes stereo; a count of zero or less is refused.
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        if (layout.nb_channels <= 0) return false;
        av_channel_layout_default(&described, layout.nb_channels);
        return true;
    }
    return av_channel_layout_copy(&described, &layout) == 0;
}

}  // namespace

std::optional<AudioConverter> AudioConverter::create(const AVCodecContext& decoder, int outputSampleRate) {
    AudioConverter converter(outputSampleRate);
    if (!converter.configure(decoder.ch_layout, decoder.sample_fmt, decoder.sample_rate)) return std::nullopt;
    return converter;
}

// Compares with the layout as the decoder gave it, not the one filled in for it. FFmpeg does not
// treat an unspecified layout as equal to a named one, so storing the latter would set up the
// converter anew for every such frame.
bool AudioConverter::matches(const AVChannelLayout& layout, int format, int sampleRate) const {
    return converter_ && format == inputFormat_ && sampleRate == inputSampleRate_ &&
           av_channel_layout_compare(&layout, inputLayout_.get()) == 0;
}

bool AudioConverter::configure(const AVChannelLayout& layout, int format, int sampleRate) {
    converter_.reset();
    inputLayout_.reset(new AVChannelLayout{});
    if (av_channel_layout_copy(inputLayout_.get(), &layout) < 0) return false;
    inputFormat_ = format;
    inputSampleRate_ = sampleRate;

    AVChannelLayout from{};
    if (!describedLayout(layout, from)) return false;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* context = nullptr;
    const int allocated = swr_alloc_set_opts2(&context, &stereo, AV_SAMPLE_FMT_S16, outputSampleRate_, &from,
                                              static_cast<AVSampleFormat>(format), sampleRate, 0, nullptr);
    // Read before the layout is released, which clears it.
    const int channels = from.nb_channels;
    av_channel_layout_uninit(&from);
    converter_.reset(context);
    if (allocated < 0 || !converter_) return false;
    if (channels == 1) {
        // FFmpeg would spread a centre channel at -3 dB; a mono source keeps its level.
        const double bothChannels[2] = {1.0, 1.0};
        // One input and two outputs, each with factor 1.0. The matrix must be set before swr_init,
        // which builds the mixing from it.
        if (swr_set_matrix(converter_.get(), bothChannels, 1) < 0) return false;
    }
    if (swr_init(converter_.get()) < 0) {
        converter_.reset();
        return false;
    }
    return true;
}

ConvertedBlock AudioConverter::convert(const AVFrame& frame) {
    if (!matches(frame.ch_layout, frame.format, frame.sample_rate)) {
        platform::trace("audio converter set up for %d channels, format %d, %d Hz", frame.ch_layout.nb_channels,
                        frame.format, frame.sample_rate);
        if (!configure(frame.ch_layout, frame.format, frame.sample_rate)) return {};
    }
    return run(frame.extended_data, frame.nb_samples);
}

ConvertedBlock AudioConverter::drain() {
    if (!converter_) return {};
    // Null input tells the resampler that no more will come, so it releases the samples it has
    // held back.
    return run(nullptr, 0);
}

ConvertedBlock AudioConverter::run(const uint8_t* const* input, int inputSamples) {
    // An upper bound that includes samples held from earlier calls, so the whole result fits.
    const int room = swr_get_out_samples(converter_.get(), inputSamples);
    if (room < 0 || !output_.reserve(static_cast<std::size_t>(room) * reel::kSampleFrameBytes)) return {};
    uint8_t* output = output_.data();
    const int converted =
        swr_convert(converter_.get(), &output, room, const_cast<const uint8_t**>(input), inputSamples);
    if (converted < 0) return {};
    // The count may be zero with ok true, while the resampler is still gathering input.
    return {true, output_.data(), converted};
}

}  // namespace reeldeck
