#include "worker/video_thread.h"

#include "platform/trace.h"
#include "worker/field_frame.h"
#include "worker/stream_decoder.h"
#include "worker/stream_start.h"

namespace reeldeck {

namespace {

// Writes the frames of the video pipe at fixed positions on the output timeline: frame n of
// the stream is the picture showing at position target + n. A picture covers the positions
// from its own to the next picture's; where the stream leaves a gap (a dropped or missing
// picture), the frame before it is written again, and a picture whose positions were all
// taken already is not written.
class VideoDelivery {
public:
    VideoDelivery(const WorkerState& state, VideoOutput& output, int64_t target)
        : output_(output), next_(target), fieldRate_(state.rateFromTimeBase && state.isH264),
          earlier_(av_frame_alloc()) {}

    bool valid() const { return static_cast<bool>(earlier_); }

    // Positions one picture takes: two for an interlaced picture at field rate, else one.
    int framesOf(const AVFrame& picture) const { return fieldRate_ && picture.interlaced_frame ? 2 : 1; }

    // Takes the next decoded picture, which begins at `position`. False when the stream must
    // end (the reader has gone, or a picture cannot be scaled).
    bool take(const AVFrame& picture, int64_t position) {
        const int frames = framesOf(picture);
        if (position + frames <= next_) {
            if (!last_) {
                // Before the first frame: this picture shows until the next one begins.
                av_frame_unref(earlier_.get());
                if (av_frame_ref(earlier_.get(), &picture) < 0) return false;
            }
            return true;
        }
        if (position > next_ && !fillGap(position)) return false;
        if (!scale(picture)) return false;
        for (int pass = 0; pass < frames; ++pass) {
            if (position + pass < next_) continue;
            if (!write(frameOf(picture, pass))) return false;
        }
        return true;
    }

private:
    // Writes the frame shown before `position` at every position up to it.
    bool fillGap(int64_t position) {
        if (!last_ && earlier_->buf[0]) {
            if (!scale(*earlier_)) return false;
            last_ = frameOf(*earlier_, framesOf(*earlier_) - 1);
        }
        // Nothing shows before the stream's first picture.
        if (!last_) next_ = position;
        while (next_ < position) {
            if (!write(last_)) return false;
        }
        return true;
    }

    bool scale(const AVFrame& picture) {
        if (output_.frames.scale(picture)) return true;
        platform::trace("VideoThread: a picture cannot be scaled");
        return false;
    }

    const uint8_t* frameOf(const AVFrame& picture, int pass) {
        if (!picture.interlaced_frame) return output_.frames.wholeFrame();
        return output_.frames.frameFromField(keptFieldParity(picture.top_field_first != 0, pass));
    }

    bool write(const uint8_t* frame) {
        last_ = frame;
        if (!output_.pipe.write(frame, output_.frames.frameBytes())) return false;
        ++next_;
        return true;
    }

    VideoOutput& output_;
    int64_t next_;                    // position of the next frame to write
    bool fieldRate_;
    FramePtr earlier_;                // before the first frame: the last picture that lies before it
    const uint8_t* last_ = nullptr;   // the frame written last; valid until the next scale
};

void decodeAndDeliver(const WorkerState& state, VideoOutput& output) {
    StreamDecoder decoder(*state.videoFormatContext, state.videoStreamIndex, *state.videoCodecContext);
    FramePtr picture(av_frame_alloc());
    if (!decoder.valid() || !picture) return;

    Timeline timeline(state.videoStream->time_base, state.outputFrameRate);
    const int64_t target = startPosition(state.startTime, state.outputFrameRate);
    const StartPoint start = findStart(decoder, *picture, timeline, target, 0);
    if (!start.found) return;

    VideoDelivery delivery(state, output, target);
    if (!delivery.valid()) return;
    int64_t position = start.position;
    for (;;) {
        if (!delivery.take(*picture, position)) return;
        const int frames = delivery.framesOf(*picture);
        if (!decoder.next(*picture)) return;
        const int64_t timestamp = frameTimestamp(*picture);
        position = timeline.hasReference() && timestamp != AV_NOPTS_VALUE ? timeline.positionOf(timestamp)
                                                                           : position + frames;
    }
}

}  // namespace

void VideoThread(const WorkerState& state, VideoOutput& output) {
    platform::trace("VideoThread: begin");
    decodeAndDeliver(state, output);
    output.pipe.close();
    platform::trace("VideoThread exited");
}

}  // namespace reeldeck
