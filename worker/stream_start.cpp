#include "worker/stream_start.h"

#include <cmath>

#include "platform/trace.h"

namespace reeldeck {

namespace {

// Start times come from the command line, so any double can arrive; positions and timestamps
// stay far inside the 64-bit range, beyond the end of any stream.
int64_t wholeUnits(double units) {
    constexpr double kLimit = 4.0e18;
    if (!(units < kLimit)) return static_cast<int64_t>(kLimit);
    if (!(units > -kLimit)) return static_cast<int64_t>(-kLimit);
    return static_cast<int64_t>(std::floor(units));
}

}  // namespace

int64_t startPosition(double seconds, double unitsPerSecond) {
    if (!(seconds > 0.0)) return 0;
    return wholeUnits(seconds * unitsPerSecond + 0.5);
}

int64_t frameTimestamp(const AVFrame& frame) {
    return frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
}

int64_t Timeline::positionOf(int64_t timestamp) const {
    const double seconds = static_cast<double>(timestamp - reference_) * av_q2d(timeBase_);
    return wholeUnits(seconds * unitsPerSecond_ + 0.5);
}

int64_t Timeline::timestampOf(int64_t position) const {
    const double ticks = static_cast<double>(position) / unitsPerSecond_ / av_q2d(timeBase_);
    return reference_ + wholeUnits(ticks);
}

StartPoint findStart(StreamDecoder& decoder, AVFrame& frame, Timeline& timeline, int64_t target, int64_t warmUp) {
    if (!decoder.next(frame)) return {};
    const int64_t first = frameTimestamp(frame);
    if (first == AV_NOPTS_VALUE) return {true, 0};
    timeline.setReference(first);
    const int64_t enough = target - warmUp;
    if (enough <= 0) return {true, 0};

    for (double margin = 0.0;; margin = margin == 0.0 ? 1.0 : 2.0 * margin) {
        const int64_t seekPosition = enough - static_cast<int64_t>(margin * timeline.unitsPerSecond());
        const bool fromStart = seekPosition <= 0;
        const bool sought = decoder.seekBackward(fromStart ? first : timeline.timestampOf(seekPosition));
        if (sought && decoder.next(frame)) {
            const int64_t timestamp = frameTimestamp(frame);
            if (timestamp == AV_NOPTS_VALUE && fromStart) return {true, 0};
            if (timestamp != AV_NOPTS_VALUE) {
                const int64_t position = timeline.positionOf(timestamp);
                if (position <= enough || (fromStart && position <= target)) return {true, position};
                platform::trace("seek for position %lld landed at %lld", static_cast<long long>(seekPosition),
                                static_cast<long long>(position));
            }
        }
        if (fromStart) {
            platform::trace("cannot return to the start of the stream");
            return {};
        }
    }
}

}  // namespace reeldeck
