#include "worker/audio_thread.h"

#include <algorithm>

#include "contract/worker_contract.h"
#include "platform/trace.h"
#include "worker/stream_decoder.h"
#include "worker/stream_start.h"

namespace reeldeck {

namespace {

// Audio decoded before the start point, so that decoders whose output depends on earlier
// packets (overlapped transforms, bit reservoirs, filter banks) have settled by then.
constexpr double kWarmUpSeconds = 0.5;

// Writes the part of `block`, whose first sample frame lies at `position`, that lies at or
// after `target`. False when the stream must end.
bool writeFrom(PipeOutput& pipe, const ConvertedBlock& block, int64_t position, int64_t target) {
    const int64_t skipped = std::clamp<int64_t>(target - position, 0, block.sampleFrames);
    if (skipped == block.sampleFrames) return true;
    return pipe.write(block.data + skipped * reel::kSampleFrameBytes,
                      static_cast<std::size_t>(block.sampleFrames - skipped) * reel::kSampleFrameBytes);
}

bool writeSilence(PipeOutput& pipe, int64_t sampleFrames) {
    static const uint8_t kSilence[4096 * reel::kSampleFrameBytes] = {};
    for (int64_t left = sampleFrames; left > 0;) {
        const int64_t frames = std::min<int64_t>(left, sizeof kSilence / reel::kSampleFrameBytes);
        if (!pipe.write(kSilence, static_cast<std::size_t>(frames) * reel::kSampleFrameBytes)) return false;
        left -= frames;
    }
    return true;
}

void decodeAndDeliver(const WorkerState& state, AudioOutput& output) {
    StreamDecoder decoder(*state.audioFormatContext, state.audioStreamIndex, *state.audioCodecContext);
    FramePtr frame(av_frame_alloc());
    if (!decoder.valid() || !frame) return;

    const double rate = state.outputSampleRate;
    Timeline timeline(state.audioStream->time_base, rate);
    timeline.setReference(fileStart(*state.audioFormatContext, *state.audioStream));
    const int64_t target =
        state.startPositions ? state.startPositions->sample : reel::contract::positionAt(rate, state.startTime);
    const StartPoint start = findStart(decoder, *frame, timeline, target,
                                       reel::contract::positionAt(rate, kWarmUpSeconds), state.audioStream->start_time);
    if (!start.found) return;
    platform::traceStage("audio seek");

    int64_t position = start.position;
    // A stream that starts after the file is silent until its first sample.
    if (position > target && !writeSilence(output.pipe, position - target)) return;
    do {
        const ConvertedBlock block = output.converter.convert(*frame);
        if (!block.ok) {
            platform::trace("AudioThread: audio at %lld cannot be converted", static_cast<long long>(position));
            return;
        }
        if (!writeFrom(output.pipe, block, position, target)) return;
        position += block.sampleFrames;
    } while (decoder.next(*frame));

    const ConvertedBlock rest = output.converter.drain();
    if (rest.ok) writeFrom(output.pipe, rest, position, target);
}

}  // namespace

void AudioThread(const WorkerState& state, AudioOutput& output) {
    platform::trace("AudioThread: begin");
    decodeAndDeliver(state, output);
    platform::trace("Audio: closing pipe");
    output.pipe.close();
}

}  // namespace reeldeck
