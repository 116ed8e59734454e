/*
 * Checks that the audio converter turns decoded frames into interleaved 16-bit stereo without
 * losing or changing samples. A codec context that is filled in but never opened tells the
 * converter what to expect, and then synthetic mono frames go through it. Input and output rates
 * are both 11025 Hz, so sample counts and values can be compared exactly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "worker/audio_converter.h"
#include "worker/ffmpeg_handles.h"

namespace {

using reeldeck::AudioConverter;
using reeldeck::CodecContextPtr;
using reeldeck::ConvertedBlock;
using reeldeck::FramePtr;

// A decoded frame of `samples` mono 16-bit samples, each its index times 7 (wrapping).
FramePtr monoFrame(int samples) {
    // Format, layout and sample count must be set before av_frame_get_buffer, which works out the
    // buffer size from them.
    FramePtr frame(av_frame_alloc());
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = 11025;
    frame->nb_samples = samples;
    av_channel_layout_default(&frame->ch_layout, 1);
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    auto* data = reinterpret_cast<int16_t*>(frame->data[0]);
    // Values wrap past 32767: index 4681 gives 32767 and index 4682 gives 32774, stored as -32762.
    for (int i = 0; i < samples; ++i) data[i] = static_cast<int16_t>(i * 7);
    return frame;
}

// A converter for what a decoder of `channels` channels of `format` at 11025 Hz announces.
std::optional<AudioConverter> converterFor(int channels, AVSampleFormat format) {
    CodecContextPtr decoder(avcodec_alloc_context3(nullptr));
    decoder->sample_fmt = format;
    decoder->sample_rate = 11025;
    av_channel_layout_default(&decoder->ch_layout, channels);
    return AudioConverter::create(*decoder, 11025);
}

TEST(AudioConverter, AFrameOfAnySizeComesOutWholeAndMonoLandsOnBothChannelsUnchanged) {
    std::optional<AudioConverter> converter = converterFor(1, AV_SAMPLE_FMT_S16);
    ASSERT_TRUE(converter);

    // The second frame alone converts to 2.4 MB, more than twice the first's room.
    for (int samples : {1000, 600000, 3}) {
        // One converter takes all three sizes in turn, so its output room must grow for the second
        // frame and the short third must not bring back older samples.
        SCOPED_TRACE(samples);
        const FramePtr frame = monoFrame(samples);
        const ConvertedBlock block = converter->convert(*frame);
        ASSERT_TRUE(block.ok);
        ASSERT_EQ(block.sampleFrames, samples);
        const auto* stereo = reinterpret_cast<const int16_t*>(block.data);
        for (int i = 0; i < samples; ++i) {
            ASSERT_EQ(stereo[2 * i], static_cast<int16_t>(i * 7)) << "sample frame " << i;
            ASSERT_EQ(stereo[2 * i + 1], static_cast<int16_t>(i * 7)) << "sample frame " << i;
        }
    }
    // With equal rates no resampling delay holds samples back, so nothing is left to drain.
    const ConvertedBlock rest = converter->drain();
    ASSERT_TRUE(rest.ok);
    EXPECT_EQ(rest.sampleFrames, 0);
}

TEST(AudioConverter, AFrameOfAnotherLayoutReconfiguresTheConverter) {
    std::optional<AudioConverter> converter = converterFor(6, AV_SAMPLE_FMT_FLTP);
    ASSERT_TRUE(converter);

    // The decoder said 5.1 float; it delivers mono 16-bit.
    const FramePtr frame = monoFrame(500);
    const ConvertedBlock block = converter->convert(*frame);
    ASSERT_TRUE(block.ok);
    ASSERT_EQ(block.sampleFrames, 500);
    const auto* stereo = reinterpret_cast<const int16_t*>(block.data);
    // Sample frame 321 sits at indexes 642 and 643, and both must hold 2247.
    EXPECT_EQ(stereo[2 * 321], static_cast<int16_t>(321 * 7));
    EXPECT_EQ(stereo[2 * 321 + 1], static_cast<int16_t>(321 * 7));
}

}  // namespace
