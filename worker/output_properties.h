#pragma once
// The rules that turn what FFmpeg says about a file into the properties the worker
// reports and streams. Pure functions of their arguments; callable from any thread.

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace reeldeck {

// Seconds of a stream's own duration (in its time base); 0 when it is unknown.
double streamSeconds(int64_t streamDuration, AVRational streamTimeBase);

// Seconds of a demuxer's duration (AV_TIME_BASE units). When the container gives none
// (AV_NOPTS_VALUE or negative), the chosen stream's own duration in its time base; when
// that is missing too, 0.
double durationSeconds(int64_t containerDuration, int64_t streamDuration, AVRational streamTimeBase);

struct FrameRateFacts {
    int64_t frameCount = 0;           // the stream's nb_frames; 0 when unknown
    double duration = 0.0;            // seconds of the video stream (not of the whole container)
    AVRational realBaseRate{0, 1};    // the stream's r_frame_rate, its declared constant rate
    AVRational averageRate{0, 1};     // the stream's avg_frame_rate
    AVRational codecTimeBase{0, 1};   // one decoder tick, as FFmpeg gives it
    AVRational streamTimeBase{0, 1};  // FFmpeg gives this as the tick when the decoder has none
};

struct FrameRateChoice {
    double rate = 0.0;          // frames per second, finite and above 0
    bool fromTimeBase = false;  // the rate is the decoder's tick rate
    bool constant = false;      // the stream's frame count agrees with the rate taken, its own
                                // (declared or tick rate): a picture lasts one frame (two at
                                // field rate), whatever its duration says
};

// The frame rate of the video pipe stream. The candidate is frameCount / duration when
// more than 5 frames over a positive duration are known, else r_frame_rate. The decoder's
// tick rate wins when it lies less than 1 frame per second from the candidate; else the
// declared rate (r_frame_rate) does, under the same condition; with a frame count, such a
// stream has a constant rate. A rate that comes out zero, infinite or not a number falls back
// to the average rate, then 25.
FrameRateChoice chooseFrameRate(const FrameRateFacts& facts);

struct FrameSize {
    int width = 0;
    int height = 0;
};

struct PictureShape {
    int width = 0;
    int height = 0;
    AVRational sampleAspect{0, 1};
};

// A picture's shape after a quarter turn (`swapSides`) or none: a quarter turn swaps the
// picture's sides and those of its samples.
PictureShape turnedShape(const PictureShape& shape, bool swapSides);

// The size of every frame in the video pipe: the decoded size, scaled down to fit within the
// largest frame (width first, then height, each from the decoded size, truncating).
FrameSize limitFrameSize(int width, int height);

struct AspectRatio {
    int x = 0;
    int y = 1;
};

// The display aspect ratio of a width x height picture with the given sample aspect,
// reduced with terms of at most 1048576. A missing sample aspect (or size) gives 0 and 1.
AspectRatio displayAspectRatio(int width, int height, AVRational sampleAspect);

// The audio pipe stream's sample rate for a decoder rate: 11024 is 11025.
int outputSampleRateFor(int decoderRate);

}  // namespace reeldeck
