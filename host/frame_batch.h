#pragma once
// The plan of a batch: the frames of one video stream at many times, read in one pass. A pure
// function of the times and the stream's rate, so that which frame is read when is decided in
// one place and tested without reelport.
//
// A valid time (a finite number >= 0) names frame positionAt(rate, time) (protocol/positions.h),
// the frame a seek to it delivers. The plan lists each frame that a time names once, in
// ascending order, with the entries (indexes into the caller's times) that asked for it in
// the caller's order. The first frame needs a seek, and so does every frame that is not the
// one after the frame before it; the others are read on. Times that are not valid are listed
// apart, in the caller's order.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reel {
namespace host {

struct BatchStep {
    std::int64_t frame = 0;            // the frame's position on the stream's timeline
    double seekTime = 0.0;             // where a seek for it goes: the time of its first entry
    bool seek = true;                  // false: the frame follows the step before it
    std::vector<std::size_t> entries;  // ascending
};

struct BatchPlan {
    std::vector<BatchStep> steps;      // by frame, ascending
    std::vector<std::size_t> invalid;  // entries whose time is not a finite number >= 0
};

// `frameRate` as GetVideoFormat reports it (> 0).
BatchPlan planBatch(const std::vector<double>& times, double frameRate);

// Whether `seconds` can be sought to: a finite number >= 0.
bool isValidTime(double seconds);

}  // namespace host
}  // namespace reel
