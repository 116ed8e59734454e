#include "worker/media_open.h"

#include <cstdint>
#include <system_error>
#include <thread>

#include "platform/trace.h"
#include "worker/output_properties.h"

namespace reeldeck {

namespace {

// Reads the stream information of both demuxers, side by side where a thread can be had: each
// decodes some pictures of the file.
bool findStreamInfo(AVFormatContext& video, AVFormatContext& audio) {
    int audioResult = 0;
    std::thread audioInfo;
    try {
        audioInfo = std::thread([&] { audioResult = avformat_find_stream_info(&audio, nullptr); });
    } catch (const std::system_error&) {
        audioResult = avformat_find_stream_info(&audio, nullptr);
    }
    const int videoResult = avformat_find_stream_info(&video, nullptr);
    if (audioInfo.joinable()) audioInfo.join();
    return videoResult >= 0 && audioResult >= 0;
}

int firstStreamOfType(const AVFormatContext& demuxer, AVMediaType type) {
    for (unsigned i = 0; i < demuxer.nb_streams; ++i) {
        const AVStream& stream = *demuxer.streams[i];
        if (stream.codecpar->codec_type != type) continue;
        if (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        return static_cast<int>(i);
    }
    return -1;
}

// A codec context that holds the stream's parameters; null when it cannot be made.
CodecContextPtr makeCodecContext(const AVStream& stream) {
    CodecContextPtr context(avcodec_alloc_context3(nullptr));
    if (!context || avcodec_parameters_to_context(context.get(), stream.codecpar) < 0) return nullptr;
    context->pkt_timebase = stream.time_base;
    return context;
}

StepResult openDecoder(AVCodecContext& context, const AVCodec*& decoder, const char* notFoundLine,
                       const char* notOpenedLine) {
    decoder = avcodec_find_decoder(context.codec_id);
    if (!decoder) return StepResult::failure(notFoundLine);
    context.thread_count = 0;  // as many threads as the decoder finds useful
    // Frame threads hold back a picture per thread before the first comes out. Below 720p
    // that delay costs more than the threads gain, measured on the time to the first
    // frame after a seek, so small pictures are decoded with slice threads alone.
    constexpr std::int64_t frameThreadsFromPixels = 1280 * 720;
    if (context.codec_type == AVMEDIA_TYPE_VIDEO &&
        std::int64_t(context.width) * context.height < frameThreadsFromPixels) {
        context.thread_type = FF_THREAD_SLICE;
    }
    if (avcodec_open2(&context, decoder, nullptr) < 0) return StepResult::failure(notOpenedLine);
    return StepResult::success();
}

double demuxerDuration(const AVFormatContext& demuxer, const AVStream& stream) {
    return durationSeconds(demuxer.duration, stream.duration, stream.time_base);
}

void deriveVideoProperties(WorkerState& state) {
    const AVStream& stream = *state.videoStream;
    state.videoDuration = demuxerDuration(*state.videoFormatContext, stream);

    FrameRateFacts facts;
    facts.frameCount = stream.nb_frames;
    // The container's duration covers every stream and its last picture's display time.
    const double ownDuration = streamSeconds(stream.duration, stream.time_base);
    facts.duration = ownDuration > 0.0 ? ownDuration : state.videoDuration;
    facts.realBaseRate = stream.r_frame_rate;
    facts.averageRate = stream.avg_frame_rate;
    // The tick of the decoder that read the stream's information: 1 / (frame rate x
    // ticks per frame), so H.264, which counts fields, ticks at twice its frame rate.
    facts.codecTimeBase = av_stream_get_codec_timebase(&stream);
    facts.streamTimeBase = stream.time_base;
    const FrameRateChoice rate = chooseFrameRate(facts);
    state.outputFrameRate = rate.rate;
    state.rateFromTimeBase = rate.fromTimeBase;
    state.constantRate = rate.constant;

    // Upright before the size limit, as the ffmpeg tool turns it before any scaling.
    state.turns = turnsForDisplayMatrix(
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)));
    const PictureShape upright =
        turnedShape({state.videoCodecContext->width, state.videoCodecContext->height, {0, 1}}, swapsSides(state.turns));
    const FrameSize size = limitFrameSize(upright.width, upright.height);
    state.outputWidth = size.width;
    state.outputHeight = size.height;
    state.isH264 = state.videoDecoder->id == AV_CODEC_ID_H264;
}

}  // namespace

CodecContextPtr reopenDecoder(const AVStream& stream) {
    CodecContextPtr context = makeCodecContext(stream);
    const AVCodec* decoder = nullptr;
    if (!context || !openDecoder(*context, decoder, "", "").succeeded) return nullptr;
    return context;
}

StepResult openInputs(WorkerState& state) {
    state.videoInput = MediaInput::open(state.mediaPath);
    if (state.videoInput) state.audioInput = MediaInput::open(state.mediaPath);
    return state.audioInput ? StepResult::success() : StepResult::failure("");
}

StepResult openMedia(WorkerState& state) {
    state.videoFormatContext = state.videoInput->openDemuxer(state.mediaPath);
    if (!state.videoFormatContext) return StepResult::failure("");
    state.audioFormatContext = state.audioInput->openDemuxer(state.mediaPath);
    if (!state.audioFormatContext) return StepResult::failure("");
    platform::traceStage("open");
    if (!findStreamInfo(*state.videoFormatContext, *state.audioFormatContext)) return StepResult::failure("");
    platform::traceStage("stream info");

    state.videoStreamIndex = firstStreamOfType(*state.videoFormatContext, AVMEDIA_TYPE_VIDEO);
    state.audioStreamIndex = firstStreamOfType(*state.audioFormatContext, AVMEDIA_TYPE_AUDIO);
    if (state.videoStreamIndex >= 0) {
        state.videoStream = state.videoFormatContext->streams[state.videoStreamIndex];
        state.videoCodecContext = makeCodecContext(*state.videoStream);
        if (!state.videoCodecContext) return StepResult::failure("ERROR: Can't find video codec context.");
    }
    if (state.audioStreamIndex >= 0) {
        state.audioStream = state.audioFormatContext->streams[state.audioStreamIndex];
        state.audioCodecContext = makeCodecContext(*state.audioStream);
        if (!state.audioCodecContext) return StepResult::failure("ERROR: Can't find audio codec context.");
    }
    if (!state.videoCodecContext && !state.audioCodecContext) {
        return StepResult::failure("ERROR: Can't find video or audio stream.");
    }

    if (state.videoCodecContext) {
        StepResult opened = openDecoder(*state.videoCodecContext, state.videoDecoder,
                                        "ERROR: Can't find video decoder.", "ERROR: Can't open video stream.");
        if (!opened.succeeded) return opened;
        deriveVideoProperties(state);
    }
    if (state.audioCodecContext) {
        StepResult opened = openDecoder(*state.audioCodecContext, state.audioDecoder,
                                        "ERROR: Can't find audio decoder.", "ERROR: Can't open audio stream.");
        if (!opened.succeeded) return opened;
        state.audioDuration = demuxerDuration(*state.audioFormatContext, *state.audioStream);
        state.outputSampleRate = outputSampleRateFor(state.audioCodecContext->sample_rate);
    }
    platform::trace("opened '%s': video stream %d, audio stream %d", state.mediaPath.c_str(), state.videoStreamIndex,
                    state.audioStreamIndex);
    return StepResult::success();
}

}  // namespace reeldeck
