#pragma once
// Finding where a stream's output begins for a start time, exactly: the output is counted in
// whole units (video frames at the output frame rate, audio sample frames at the output
// sample rate) from the stream's first decoded frame, and a run that starts at position p
// gives, from p on, the same output as a run from the start of the file.

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include "worker/stream_decoder.h"

namespace reeldeck {

// The time a decoded frame begins, in its stream's time base: its presentation time, else
// FFmpeg's best guess, else AV_NOPTS_VALUE.
int64_t frameTimestamp(const AVFrame& frame);

// The start of the file that holds `stream`, in the stream's time base, as FFmpeg's tools
// count it: the earliest start of the file's streams. AV_NOPTS_VALUE when the demuxer does
// not know it.
int64_t fileStart(const AVFormatContext& demuxer, const AVStream& stream);

// Positions of a stream's frames from their timestamps, counted from an origin: the start of
// the file, so that the streams of one file share one clock.
class Timeline {
public:
    Timeline(AVRational timeBase, double unitsPerSecond);

    // The timestamp of position 0. Where the file's start is not known, the caller takes the
    // stream's first decoded frame.
    void setReference(int64_t timestamp) { reference_ = timestamp; }
    bool hasReference() const { return reference_ != AV_NOPTS_VALUE; }

    // The position of a frame that begins at `timestamp`, to the nearest unit, halves away
    // from the reference. Needs a reference and a timestamp.
    int64_t positionOf(int64_t timestamp) const;
    // A timestamp at or before the beginning of the unit at `position`.
    int64_t timestampOf(int64_t position) const;
    double unitsPerSecond() const { return unitsPerSecond_; }

private:
    AVRational timeBase_;
    double unitsPerSecond_;
    AVRational unit_;  // one unit in seconds
    int64_t reference_ = AV_NOPTS_VALUE;
};

struct StartPoint {
    bool found = false;              // false: the stream gives no frame from which `target` can be reached
    int64_t position = 0;            // position of the frame left in `frame`
    bool fromStart = false;          // the decode begins at the start of the stream, not at a restart point
    int64_t first = AV_NOPTS_VALUE;  // the timestamp where the stream begins, as far as known
};

// Prepares `decoder`, whose demuxer stands at the start of the input, for output from
// position `target`: takes the first frame as the timeline's reference where it has none,
// then, unless the target lies within `warmUp` units of the first frame, seeks back from
// `target - warmUp` to a key frame, widening the distance (1, 2, 4, ... seconds) whenever the
// demuxer lands after that point or gives nothing, down to the start of the input. Every
// frame after the one it returns follows in the stream as a decode from the start would give
// it, with at least `warmUp` units decoded before `target` unless the stream begins later. A
// stream whose first frame has no timestamp is decoded from its start, at position 0. The
// caller counts positions on from the returned frame, which `frame` holds when `found`; its
// position lies after `target` only when it is the stream's first frame. `streamStart` is
// where the demuxer says the stream starts (AV_NOPTS_VALUE: unknown); a target well after it
// is sought without decoding the first frame.
StartPoint findStart(StreamDecoder& decoder, AVFrame& frame, Timeline& timeline, int64_t target, int64_t warmUp,
                     int64_t streamStart);

// As findStart, for a run to `target` that gives up the restart point at `before`: seeks
// back from `before - 1`, so to a key frame that lies before it, or to the start of the
// stream. `first` is the one findStart returned.
StartPoint findStartBefore(StreamDecoder& decoder, AVFrame& frame, const Timeline& timeline, int64_t before,
                           int64_t target, int64_t first);

// As findStart, for a decoder whose demuxer stands anywhere: a run that takes a new start.
// `first` is the one the run's first findStart returned; where it is not known (a stream
// without timestamps, decoded from its start) the stream cannot be positioned again: not found.
StartPoint findStartAgain(StreamDecoder& decoder, AVFrame& frame, const Timeline& timeline, int64_t target,
                          int64_t warmUp, int64_t first);

// As findStart, for a run to `target` from the start of the stream.
StartPoint returnToStart(StreamDecoder& decoder, AVFrame& frame, const Timeline& timeline, int64_t target,
                         int64_t first);

}  // namespace reeldeck
