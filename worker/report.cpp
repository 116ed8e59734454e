/*
 * Builds the report as one string, a line per key, with the video's lines before the audio's. A
 * stream without a decoder keeps only its codec line, so both codec keys are in every report.
 * Sizes and rates are those of the output held in WorkerState, while the colour tags come from the
 * codec context, so the set-up must be complete first.
 */
#include "worker/report.h"

#include <optional>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "contract/worker_contract.h"
#include "worker/colour_rules.h"
#include "worker/output_properties.h"

namespace reeldeck {

namespace {

namespace contract = reel::contract;
namespace key = reel::contract::key;

// The decoders of a codec can have names of their own ("mp3float"); the codec's name is
// the one every FFmpeg tool shows.
const char* codecName(const AVCodec& decoder) { return avcodec_get_name(decoder.id); }

// FFmpeg's name of a colour tag, "unknown" where it has none.
const char* tagName(const char* name) { return name ? name : "unknown"; }

// A range that fullRange cannot decide stays "unknown" instead of passing for limited.
const char* rangeName(AVColorRange range) {
    const std::optional<bool> full = fullRange(range);
    if (!full) return "unknown";
    return *full ? "full" : "limited";
}

// The tags go out as the decoder holds them; the last line tells the conversion chosen from them
// and the pixel format. The primaries are reported but play no part in that choice.
void appendColours(std::string& report, const AVCodecContext& codec) {
    const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(codec.pix_fmt);
    const ColourTags tags{codec.colorspace, codec.color_range, codec.color_trc};
    report += contract::reportLine(key::kVideoColourMatrix, tagName(av_color_space_name(codec.colorspace)));
    report += contract::reportLine(key::kVideoColourPrimaries, tagName(av_color_primaries_name(codec.color_primaries)));
    report += contract::reportLine(key::kVideoColourTransfer, tagName(av_color_transfer_name(codec.color_trc)));
    report += contract::reportLine(key::kVideoColourRange, rangeName(codec.color_range));
    // The depth of the first component only: 10 for yuv420p10, 5 for rgb565 although its green has
    // 6. A pixel format without a descriptor gives 0.
    report += contract::reportLine(key::kVideoColourBitDepth, pixels ? pixels->comp[0].depth : 0);
    report +=
        contract::reportLine(key::kVideoColourConversion, describeConversion(chooseConversion(tags, codec.pix_fmt)));
}

void appendVideo(std::string& report, const WorkerState& state) {
    const AVCodecContext& codec = *state.videoCodecContext;
    // The container's sample aspect where it gives one, else the coded stream's, as every
    // FFmpeg tool shows it; of the picture turned upright.
    const AVRational sampleAspect =
        av_guess_sample_aspect_ratio(state.videoFormatContext.get(), state.videoStream, nullptr);
    // Starts from the decoder's picture size, not outputWidth and outputHeight, so the aspect does
    // not depend on the size chosen for the output.
    const PictureShape upright = turnedShape({codec.width, codec.height, sampleAspect}, swapsSides(state.turns));
    const AspectRatio aspect = displayAspectRatio(upright.width, upright.height, upright.sampleAspect);
    const AVInputFormat* format = state.videoFormatContext->iformat;
    // FFmpeg can join several names in one, such as "mov,mp4,m4a,3gp,3g2,mj2"; the list is passed
    // on whole.
    if (format && format->name) report += contract::reportLine(key::kType, format->name);
    report += contract::reportLine(key::kVideoCodec, codecName(*state.videoDecoder));
    report += contract::reportLine(key::kVideoFrameRate, state.outputFrameRate);
    report += contract::reportLine(key::kVideoWidth, state.outputWidth);
    report += contract::reportLine(key::kVideoHeight, state.outputHeight);
    report += contract::reportLine(key::kVideoAspectRatioX, aspect.x);
    report += contract::reportLine(key::kVideoAspectRatioY, aspect.y);
    appendColours(report, codec);
    report += contract::reportLine(key::kDuration, state.videoDuration);
}

void appendAudio(std::string& report, const WorkerState& state) {
    report += contract::reportLine(key::kAudioCodec, codecName(*state.audioDecoder));
    report += contract::reportLine(key::kAudioSampleRate, state.outputSampleRate);
    // Constants of the output: a mono or 5.1 source gets the same two values.
    report += contract::reportLine(key::kAudioChannelCount, reel::kAudioChannels);
    report += contract::reportLine(key::kAudioBitsPerSample, reel::kBitsPerSample);
    // With video present, appendVideo has already written the duration, and a second line would
    // repeat the key.
    if (!state.videoDecoder) report += contract::reportLine(key::kDuration, state.audioDuration);
}

}  // namespace

std::string formatReport(const WorkerState& state) {
    std::string report;
    if (state.videoDecoder) {
        appendVideo(report, state);
    } else {
        report += contract::reportLine(key::kVideoCodec, "");
    }
    if (state.audioDecoder) {
        appendAudio(report, state);
    } else {
        report += contract::reportLine(key::kAudioCodec, "");
    }
    return report;
}

}  // namespace reeldeck
