#include "worker/stream_start.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "platform/trace.h"

namespace reeldeck {

namespace {

// Start times come from the command line, so any double can arrive; positions and timestamps
// stay far inside the 64-bit range, beyond the end of any stream.
constexpr int64_t kLimit = 4000000000000000000;

// A target at most this far after the stream's start is reached from the first frame.
constexpr double kNearStartSeconds = 2.0;

int64_t wholeUnits(double units) {
    if (!(units < kLimit)) return kLimit;
    if (!(units > -kLimit)) return -kLimit;
    return static_cast<int64_t>(std::floor(units));
}

// Seeks back from `enough` to a key frame whose first frame lies at or before it, widening the
// distance whenever the demuxer lands after it or gives nothing; at the start of the stream
// when the distance reaches its first frame at `first`.
StartPoint seekBack(StreamDecoder& decoder, AVFrame& frame, const Timeline& timeline, int64_t enough, int64_t target,
                    int64_t first) {
    const int64_t firstPosition = timeline.positionOf(first);
    for (double margin = 0.0;; margin = margin == 0.0 ? 1.0 : 2.0 * margin) {
        const int64_t seekPosition = enough - static_cast<int64_t>(margin * timeline.unitsPerSecond());
        if (seekPosition <= firstPosition) break;
        if (decoder.seekBackward(timeline.timestampOf(seekPosition)) && decoder.next(frame)) {
            const int64_t timestamp = frameTimestamp(frame);
            if (timestamp != AV_NOPTS_VALUE && timeline.positionOf(timestamp) <= enough) {
                return {true, timeline.positionOf(timestamp), false, first};
            }
            platform::trace("seek for position %lld landed after it", static_cast<long long>(seekPosition));
        }
    }
    return returnToStart(decoder, frame, timeline, target, first);
}

}  // namespace

Timeline::Timeline(AVRational timeBase, double unitsPerSecond)
    // A rate as exact as FFmpeg makes it from the text of a rate (av_parse_video_rate).
    : timeBase_(timeBase), unitsPerSecond_(unitsPerSecond), unit_(av_inv_q(av_d2q(unitsPerSecond, 1001000))) {}

int64_t fileStart(const AVFormatContext& demuxer, const AVStream& stream) {
    if (demuxer.start_time == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    // Rounded as the ffmpeg tool rounds the offset it takes off every packet.
    return av_rescale_q(demuxer.start_time, AV_TIME_BASE_Q, stream.time_base);
}

int64_t frameTimestamp(const AVFrame& frame) {
    return frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
}

int64_t Timeline::positionOf(int64_t timestamp) const {
    int64_t ticks = 0;
    // A damaged timestamp can lie anywhere in the 64-bit range.
    if (__builtin_sub_overflow(timestamp, reference_, &ticks)) return timestamp < reference_ ? -kLimit : kLimit;
    // In whole numbers and rounded as FFmpeg's fps filter rounds: to the nearest, halves away from 0.
    const int64_t position = av_rescale_q_rnd(ticks, timeBase_, unit_, AV_ROUND_NEAR_INF);
    return std::clamp(position, -kLimit, kLimit);
}

int64_t Timeline::timestampOf(int64_t position) const {
    const double ticks = static_cast<double>(position) / unitsPerSecond_ / av_q2d(timeBase_);
    return reference_ + wholeUnits(ticks);
}

StartPoint findStart(StreamDecoder& decoder, AVFrame& frame, Timeline& timeline, int64_t target, int64_t warmUp,
                     int64_t streamStart) {
    const int64_t enough = target - warmUp;
    // A target well after where the file says the stream starts is sought at once: decoding
    // the first frame to learn where it lies would only cost time.
    const int64_t nearStart = static_cast<int64_t>(kNearStartSeconds * timeline.unitsPerSecond());
    const bool farFromStart = timeline.hasReference() && streamStart != AV_NOPTS_VALUE &&
                              enough > timeline.positionOf(streamStart) + nearStart;
    int64_t first = streamStart;
    if (!farFromStart) {
        if (!decoder.next(frame)) return {};
        first = frameTimestamp(frame);
        if (first == AV_NOPTS_VALUE) return {true, 0, true, first};
        if (!timeline.hasReference()) timeline.setReference(first);
        if (enough <= timeline.positionOf(first)) return {true, timeline.positionOf(first), true, first};
    }
    return seekBack(decoder, frame, timeline, enough, target, first);
}

StartPoint findStartBefore(StreamDecoder& decoder, AVFrame& frame, const Timeline& timeline, int64_t before,
                           int64_t target, int64_t first) {
    return seekBack(decoder, frame, timeline, before - 1, target, first);
}

StartPoint findStartAgain(StreamDecoder& decoder, AVFrame& frame, const Timeline& timeline, int64_t target,
                          int64_t warmUp, int64_t first) {
    if (first == AV_NOPTS_VALUE || !timeline.hasReference()) return {};
    const int64_t enough = target - warmUp;
    // As a run from the start of the file decodes from the first frame near the start.
    if (enough <= timeline.positionOf(first)) return returnToStart(decoder, frame, timeline, target, first);
    return seekBack(decoder, frame, timeline, enough, target, first);
}

StartPoint returnToStart(StreamDecoder& decoder, AVFrame& frame, const Timeline& timeline, int64_t target,
                         int64_t first) {
    // Back to the start: some demuxers land on the first key frame when asked for the first
    // frame's time, others (searching bytes) only when asked for a time well before it.
    const int64_t minute =
        timeline.timestampOf(static_cast<int64_t>(60.0 * timeline.unitsPerSecond())) - timeline.timestampOf(0);
    for (const int64_t timestamp : {first, first - minute}) {
        if (!decoder.seekBackward(timestamp) || !decoder.next(frame)) continue;
        const int64_t landed = frameTimestamp(frame);
        if (landed == AV_NOPTS_VALUE) return {true, 0, true, first};
        if (timeline.positionOf(landed) <= target) return {true, timeline.positionOf(landed), true, first};
    }
    platform::trace("cannot return to the start of the stream");
    return {};
}

}  // namespace reeldeck
