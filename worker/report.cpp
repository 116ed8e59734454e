#include "worker/report.h"

#include <cstdarg>
#include <cstdio>

#include "worker/output.h"
#include "worker/property_rules.h"

namespace reeldeck {

namespace {

__attribute__((format(printf, 2, 3))) void appendLine(std::string& report, const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    report += outputLine(text);
}

// The decoders of a codec can have names of their own ("mp3float"); the codec's name is
// the one every FFmpeg tool shows.
const char* codecName(const AVCodec& decoder) { return avcodec_get_name(decoder.id); }

void appendVideo(std::string& report, const WorkerState& state) {
    const AVCodecContext& codec = *state.videoCodecContext;
    // The container's sample aspect where it gives one, else the coded stream's, as every
    // FFmpeg tool shows it; of the picture turned upright.
    const AVRational sampleAspect =
        av_guess_sample_aspect_ratio(state.videoFormatContext.get(), state.videoStream, nullptr);
    const PictureShape upright = turnedShape({codec.width, codec.height, sampleAspect}, swapsSides(state.turns));
    const AspectRatio aspect = displayAspectRatio(upright.width, upright.height, upright.sampleAspect);
    const AVInputFormat* format = state.videoFormatContext->iformat;
    if (format && format->name) appendLine(report, "type=%s", format->name);
    appendLine(report, "videoCodec=%s", codecName(*state.videoDecoder));
    appendLine(report, "videoFrameRate=%f", state.outputFrameRate);
    appendLine(report, "videoWidth=%d", state.outputWidth);
    appendLine(report, "videoHeight=%d", state.outputHeight);
    appendLine(report, "videoAspectRatioX=%d", aspect.x);
    appendLine(report, "videoAspectRatioY=%d", aspect.y);
    appendLine(report, "duration=%f", state.videoDuration);
}

void appendAudio(std::string& report, const WorkerState& state) {
    appendLine(report, "audioCodec=%s", codecName(*state.audioDecoder));
    appendLine(report, "audioSampleRate=%d", state.outputSampleRate);
    appendLine(report, "audioChannelCount=%d", 2);
    appendLine(report, "audioBitsPerSample=%d", 16);
    if (!state.videoDecoder) appendLine(report, "duration=%f", state.audioDuration);
}

}  // namespace

std::string formatReport(const WorkerState& state) {
    std::string report;
    if (state.videoDecoder) {
        appendVideo(report, state);
    } else {
        report += outputLine("videoCodec=");
    }
    if (state.audioDecoder) {
        appendAudio(report, state);
    } else {
        report += outputLine("audioCodec=");
    }
    return report;
}

}  // namespace reeldeck
