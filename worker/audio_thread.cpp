#include "worker/audio_thread.h"

#include <algorithm>
#include <optional>

#include "contract/worker_contract.h"
#include "platform/trace.h"
#include "worker/media_open.h"
#include "worker/stream_decoder.h"
#include "worker/stream_start.h"

namespace reeldeck {

namespace {

// Audio decoded before the start point, so that decoders whose output depends on earlier
// packets (overlapped transforms, bit reservoirs, filter banks) have settled by then.
constexpr double kWarmUpSeconds = 0.5;

// Writes the sound of one segment into the pipe: with a SoundNote before each block in a run
// that can be sought.
class SoundWriter {
public:
    explicit SoundWriter(AudioOutput& output) : output_(output) {}

    bool seekable() const { return output_.control != nullptr; }
    void begin(std::uint32_t serial) { serial_ = serial; }

    // Writes `sampleFrames` sample frames from `data`, the first at `position`.
    bool write(const uint8_t* data, int64_t sampleFrames, int64_t position) {
        const auto bytes = static_cast<std::size_t>(sampleFrames) * reel::kSampleFrameBytes;
        return note(reel::contract::SoundKind::Samples, position, bytes) && output_.pipe.write(data, bytes);
    }
    bool end() { return note(reel::contract::SoundKind::End, 0, 0); }
    bool refuse(std::uint32_t serial) {
        serial_ = serial;
        return note(reel::contract::SoundKind::Refused, 0, 0);
    }

    std::optional<reel::contract::StartRequest> newerStart() const {
        if (!seekable()) return std::nullopt;
        return output_.control->newerStart(reel::contract::RunStream::Audio, serial_);
    }
    std::optional<reel::contract::StartRequest> awaitStart() {
        if (!seekable()) return std::nullopt;
        return output_.control->awaitStart(reel::contract::RunStream::Audio, serial_);
    }

private:
    bool note(reel::contract::SoundKind kind, int64_t position, std::size_t bytes) {
        if (!seekable()) return true;
        reel::contract::SoundNote header;
        header.position = position;
        header.serial = serial_;
        header.kind = kind;
        header.bytes = bytes;
        return output_.pipe.write(&header, sizeof header);
    }

    AudioOutput& output_;
    std::uint32_t serial_ = 0;
};

// Writes the part of `block`, whose first sample frame lies at `position`, that lies at or
// after `target`. False when the stream must end.
bool writeFrom(SoundWriter& writer, const ConvertedBlock& block, int64_t position, int64_t target) {
    const int64_t skipped = std::clamp<int64_t>(target - position, 0, block.sampleFrames);
    if (skipped == block.sampleFrames) return true;
    return writer.write(block.data + skipped * reel::kSampleFrameBytes, block.sampleFrames - skipped,
                        position + skipped);
}

bool writeSilence(SoundWriter& writer, int64_t sampleFrames, int64_t position) {
    static const uint8_t kSilence[4096 * reel::kSampleFrameBytes] = {};
    for (int64_t left = sampleFrames; left > 0;) {
        const int64_t frames = std::min<int64_t>(left, sizeof kSilence / reel::kSampleFrameBytes);
        if (!writer.write(kSilence, frames, position + sampleFrames - left)) return false;
        left -= frames;
    }
    return true;
}

enum class Segment {
    Ended,    // delivered to the end of the input, or the stream could not be positioned
    Stopped,  // the reader has gone, a block could not be converted, or a newer start waits
};

// Decodes and delivers the sound from the frame in `frame`, at `start`, on; the part before
// `target` is decoded only.
Segment deliverFrom(StreamDecoder& decoder, AVFrame& frame, AudioConverter& converter, SoundWriter& writer,
                    int64_t start, int64_t target) {
    int64_t position = start;
    // A stream that starts after the file is silent until its first sample.
    if (position > target && !writeSilence(writer, position - target, target)) return Segment::Stopped;
    do {
        const ConvertedBlock block = converter.convert(frame);
        if (!block.ok) {
            platform::trace("AudioThread: audio at %lld cannot be converted", static_cast<long long>(position));
            return Segment::Stopped;
        }
        if (!writeFrom(writer, block, position, target) || writer.newerStart()) return Segment::Stopped;
        position += block.sampleFrames;
    } while (decoder.next(frame));

    const ConvertedBlock rest = converter.drain();
    if (rest.ok && !writeFrom(writer, rest, position, target)) return Segment::Stopped;
    return Segment::Ended;
}

void decodeAndDeliver(const WorkerState& state, AudioOutput& output) {
    FramePtr frame(av_frame_alloc());
    if (!frame) return;
    SoundWriter writer(output);
    const double rate = state.outputSampleRate;
    const int64_t warmUp = reel::contract::positionAt(rate, kWarmUpSeconds);
    Timeline timeline(state.audioStream->time_base, rate);
    timeline.setReference(fileStart(*state.audioFormatContext, *state.audioStream));
    int64_t target =
        state.startPositions ? state.startPositions->sample : reel::contract::positionAt(rate, state.startTime);

    // A new start gets a demuxer, a decoder and a converter of its own, as a run that starts
    // there has.
    FormatContextPtr ownDemuxer;
    CodecContextPtr ownDecoder;
    std::optional<AudioConverter> ownConverter;
    AVFormatContext* demuxer = state.audioFormatContext.get();
    AVCodecContext* decoderContext = state.audioCodecContext.get();
    AudioConverter* converter = &output.converter;
    for (;;) {
        StreamDecoder decoder(*demuxer, state.audioStreamIndex, *decoderContext);
        if (!decoder.valid()) return;
        const StartPoint start = findStart(decoder, *frame, timeline, target, warmUp, state.audioStream->start_time);
        platform::traceStage("audio seek");
        const Segment done =
            start.found ? deliverFrom(decoder, *frame, *converter, writer, start.position, target) : Segment::Ended;
        std::optional<reel::contract::StartRequest> next = writer.newerStart();
        if (!next && done == Segment::Ended && writer.seekable() && writer.end()) next = writer.awaitStart();
        if (!next) return;
        target = next->position;
        writer.begin(next->serial);
        if (output.input) ownDemuxer = output.input->openDemuxer(state.mediaPath);
        if (ownDemuxer) ownDecoder = reopenDecoder(*state.audioStream);
        if (ownDecoder) ownConverter = AudioConverter::create(*ownDecoder, state.outputSampleRate);
        if (!ownDemuxer || !ownDecoder || !ownConverter ||
            ownDemuxer->nb_streams <= static_cast<unsigned>(state.audioStreamIndex)) {
            platform::trace("AudioThread: no new start at %lld", static_cast<long long>(target));
            writer.refuse(next->serial);
            return;
        }
        demuxer = ownDemuxer.get();
        demuxer->flags |= AVFMT_FLAG_DISCARD_CORRUPT;
        decoderContext = ownDecoder.get();
        converter = &*ownConverter;
    }
}

}  // namespace

void AudioThread(const WorkerState& state, AudioOutput& output) {
    platform::trace("AudioThread: begin");
    decodeAndDeliver(state, output);
    platform::trace("Audio: closing pipe");
    output.pipe.close();
}

}  // namespace reeldeck
