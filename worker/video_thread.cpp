#include "worker/video_thread.h"

#include <algorithm>
#include <limits>

#include "contract/worker_contract.h"
#include "platform/trace.h"
#include "worker/field_frame.h"
#include "worker/restart_check.h"
#include "worker/stream_decoder.h"
#include "worker/stream_start.h"

namespace reeldeck {

namespace {

// Writes the frames of the video pipe at fixed positions on the output timeline, as FFmpeg's
// fps filter places pictures: frame n is the last picture that begins at or before position n.
// A picture is therefore written at every position from its own up to the next picture's:
// again where the stream leaves a gap, not at all when a later picture begins at or before
// its position; the first picture also shows at the positions before its own. Positions
// before `target` are not written. A picture is held until the next one arrives, since only
// that one says how long it shows.
class VideoDelivery {
public:
    VideoDelivery(const WorkerState& state, VideoOutput& output, const Timeline& timeline, int64_t first,
                  int64_t target)
        : output_(output),
          timeline_(timeline),
          next_(std::min(first, target)),
          target_(target),
          fieldRate_(state.rateFromTimeBase && state.isH264),
          constantRate_(state.constantRate),
          turns_(state.turns),
          held_(av_frame_alloc()) {}

    bool valid() const { return static_cast<bool>(held_); }

    // Positions one picture takes at least: two for an interlaced picture at field rate, else one.
    int framesOf(const AVFrame& picture) const { return fieldRate_ && interlaced(picture) ? 2 : 1; }

    // Takes the next decoded picture, which begins at `position`. False when the stream must
    // end (the reader has gone, or a picture cannot be kept or scaled).
    bool take(const AVFrame& picture, int64_t position) {
        if (held_->buf[0] && position > next_ && !writeHeld(position)) return false;
        av_frame_unref(held_.get());
        heldPosition_ = position;
        return av_frame_ref(held_.get(), &picture) >= 0;
    }

    // Writes the last picture: up to its own end, or once (for each of its fields at field
    // rate) when the stream has a constant rate or the picture's end is not known.
    bool finish() {
        if (!held_->buf[0]) return true;
        int64_t end = std::max(next_, heldPosition_) + framesOf(*held_);
        const int64_t begins = frameTimestamp(*held_);
        if (!constantRate_ && timeline_.hasReference() && begins != AV_NOPTS_VALUE && held_->pkt_duration > 0) {
            end = std::max(end, timeline_.positionOf(begins + held_->pkt_duration));
        }
        return writeHeld(end);
    }

private:
    // Writes the held picture at every position from next_ up to `end`: its fields in turn
    // from its own position, the first of them before it, the last of them after them.
    bool writeHeld(int64_t end) {
        const int64_t from = std::max(next_, target_);
        next_ = std::max(next_, end);
        if (from >= end) return true;
        if (!written_) platform::traceStage("video at target");
        output_.show(*held_);
        const int lastPass = framesOf(*held_) - 1;
        for (int64_t position = from; position < end; ++position) {
            const int pass = static_cast<int>(std::clamp<int64_t>(position - heldPosition_, 0, lastPass));
            if (!output_.write(position, fieldOf(*held_, pass))) return false;
            if (!written_) platform::traceStage("video first write");
            written_ = true;
        }
        return true;
    }

    // Whether frames are built from the fields of `picture`: not once a quarter turn has made
    // its fields columns.
    bool interlaced(const AVFrame& picture) const { return picture.interlaced_frame && !swapsSides(turns_); }

    // Whether the upright picture's top rows are its first field in time: half a turn puts
    // the top row of an even number of rows at the bottom.
    bool topFieldFirst(const AVFrame& picture) const {
        const bool topFirst = picture.top_field_first != 0;
        return turns_ == QuarterTurns::Two && picture.height % 2 == 0 ? !topFirst : topFirst;
    }

    // The parity of the rows the frame of `pass` is built from; -1 for the whole picture.
    int fieldOf(const AVFrame& picture, int pass) const {
        if (!interlaced(picture)) return -1;
        return keptFieldParity(topFieldFirst(picture), pass);
    }

    VideoOutput& output_;
    const Timeline& timeline_;
    int64_t next_;  // the first position not yet given a picture
    int64_t target_;
    bool fieldRate_;
    bool constantRate_;
    QuarterTurns turns_;
    bool written_ = false;      // a frame has been written
    FramePtr held_;             // the picture taken last
    int64_t heldPosition_ = 0;  // where it begins: at next_, or after it for the first picture
};

// In a run that can be sought, tells reelport the key frames the file's index lists: where the
// index has an entry for every picture (as MP4's and AVI's have), all of them. False when the
// reader has gone.
bool reportIndexedKeyFrames(const WorkerState& state, VideoOutput& output, const Timeline& timeline) {
    if (!output.seekable() || !timeline.hasReference()) return true;
    AVStream& stream = *state.videoStream;
    const int entries = avformat_index_get_entries_count(&stream);
    int64_t last = -1;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(&stream, i);
        if (!entry || entry->timestamp == AV_NOPTS_VALUE) continue;
        const int64_t position = timeline.positionOf(entry->timestamp);
        last = std::max(last, position);
        if ((entry->flags & AVINDEX_KEYFRAME) != 0 && !output.reportKeyFrame(position)) return false;
    }
    const bool everyPicture = stream.nb_frames > 0 && entries >= stream.nb_frames;
    return !everyPicture || output.reportIndexed(last);
}

// After this many restart points given up for damage, a run goes to the start of the stream:
// a file damaged all over is decoded from there once, not from one restart point after another.
constexpr int kMostDamagedRestarts = 4;

enum class Attempt {
    Ended,    // delivered to the end of the input
    Stopped,  // the reader has gone, a picture could not be written, or a newer start waits
    GivenUp,  // the restart point did not hold: nothing was delivered
};

// Decodes and delivers from the frame in `picture` at `start` on, checking the pictures up to
// the target with `check`; gives up (delivering nothing) when the check fails.
Attempt deliverFrom(const WorkerState& state, VideoOutput& output, StreamDecoder& decoder, AVFrame& picture,
                    const Timeline& timeline, int64_t start, int64_t target, RestartCheck& check, Restarts& restarts) {
    VideoDelivery delivery(state, output, timeline, start, target);
    if (!delivery.valid()) return Attempt::Stopped;
    int64_t position = start;
    bool checking = true;
    for (;;) {
        if (checking) {
            if (!check.look(picture, position, decoder.failedSinceSeek())) return Attempt::GivenUp;
            checking = !check.passed();
            if (!checking && !restarts.settle(check)) return Attempt::Stopped;
        }
        if (picture.key_frame && !output.reportKeyFrame(position)) return Attempt::Stopped;
        if (!delivery.take(picture, position) || output.newerStart()) return Attempt::Stopped;
        const int frames = delivery.framesOf(picture);
        if (!decoder.next(picture)) break;
        const int64_t timestamp = frameTimestamp(picture);
        position =
            timeline.hasReference() && timestamp != AV_NOPTS_VALUE ? timeline.positionOf(timestamp) : position + frames;
    }
    if (checking && !restarts.settle(check)) return Attempt::Stopped;
    return delivery.finish() ? Attempt::Ended : Attempt::Stopped;
}

// Delivers one segment, from `start` (found for `target`) on: the restart point's check, and
// the earlier restart points where it fails. Ended when the segment reached the end of the
// input, or could not be positioned.
Attempt deliverSegment(const WorkerState& state, VideoOutput& output, StreamDecoder& decoder, AVFrame& picture,
                       const Timeline& timeline, StartPoint start, int64_t target, Restarts& restarts) {
    for (;;) {
        if (!start.found) return Attempt::Ended;
        const int64_t landed = decoder.landedTimestamp();
        if (!start.fromStart && restarts.isFalse(landed)) {
            start = findStartBefore(decoder, picture, timeline, start.position, target, start.first);
            continue;
        }
        platform::traceStage("video seek");
        // Pictures that show only before the target are not written; those that nothing refers to
        // need not even be decoded.
        if (timeline.hasReference()) decoder.skipUnshownBefore(timeline.timestampOf(target));
        // A decode from the start of the stream is what every other is measured by.
        RestartCheck check(start.fromStart ? AV_NOPTS_VALUE : landed, target,
                           start.fromStart ? std::numeric_limits<int64_t>::min() : restarts.toleratedFrom());
        const Attempt attempt =
            deliverFrom(state, output, decoder, picture, timeline, start.position, target, check, restarts);
        if (attempt != Attempt::GivenUp) return attempt;
        if (!restarts.giveUp(landed, start.position, check)) return Attempt::Stopped;
        start = restarts.damaged() >= kMostDamagedRestarts
                    ? returnToStart(decoder, picture, timeline, target, start.first)
                    : findStartBefore(decoder, picture, timeline, start.position, target, start.first);
    }
}

void decodeAndDeliver(const WorkerState& state, VideoOutput& output) {
    StreamDecoder decoder(*state.videoFormatContext, state.videoStreamIndex, *state.videoCodecContext);
    FramePtr picture(av_frame_alloc());
    if (!decoder.valid() || !picture) return;

    Timeline timeline(state.videoStream->time_base, state.outputFrameRate);
    timeline.setReference(fileStart(*state.videoFormatContext, *state.videoStream));
    // As reelport counted it; else counted here with the rate as reelport holds it, which
    // stamps the first frame with this position.
    int64_t target =
        state.startPositions
            ? state.startPositions->frame
            : reel::contract::positionAt(reel::contract::reportedFrameRate(state.outputFrameRate), state.startTime);
    StartPoint start = findStart(decoder, *picture, timeline, target, 0, state.videoStream->start_time);
    const int64_t first = start.first;
    if (!reportIndexedKeyFrames(state, output, timeline)) return;
    Restarts restarts(state.falseRestarts, output);
    std::uint32_t serial = 0;
    for (;;) {
        if (start.found && !output.beginSegment(serial, start.position)) return;
        const Attempt done = deliverSegment(state, output, decoder, *picture, timeline, start, target, restarts);
        std::optional<reel::contract::StartRequest> next = output.newerStart();
        if (!next && done == Attempt::Ended && !output.endSegment()) return;
        if (!output.seekable()) return;
        // A run that can be sought goes on with the next start: one that waits already, or,
        // at the end of the input, the next to come.
        if (!next && done == Attempt::Ended) next = output.awaitStart();
        if (!next) return;
        serial = next->serial;
        target = next->position;
        restarts.newTarget();
        start = findStartAgain(decoder, *picture, timeline, target, 0, first);
        if (!start.found) {
            platform::trace("VideoThread: the stream cannot be positioned at frame %lld",
                            static_cast<long long>(target));
            output.refuse(serial);
            return;
        }
    }
}

}  // namespace

void VideoThread(const WorkerState& state, VideoOutput& output) {
    platform::trace("VideoThread: begin");
    decodeAndDeliver(state, output);
    output.finish();
    platform::trace("VideoThread exited");
}

}  // namespace reeldeck
