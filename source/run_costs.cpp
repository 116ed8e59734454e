#include "source/run_costs.h"

#include <algorithm>

namespace reel {

namespace {

// How much each new measurement counts in the smoothed costs.
constexpr double kCostWeight = 0.25;

double smoothed(double average, double latest) {
    return average > 0 ? average + kCostWeight * (latest - average) : latest;
}

double millisecondsBetween(RunCosts::Clock::time_point from, RunCosts::Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

void RunCosts::jumped(Jump kind) {
    jumpedAt_ = now_();
    pending_ = kind;
}

void RunCosts::frameCame(Clock::time_point askedAt, std::int64_t decodedBefore) {
    const Clock::time_point came = now_();
    if (pending_ == Jump::None) {
        costs_.frameMs = smoothed(costs_.frameMs, millisecondsBetween(askedAt, came));
        return;
    }
    // What the jump cost beyond its decode; at least a tenth of a millisecond, so that it
    // counts as measured.
    const double decoding = static_cast<double>(std::max<std::int64_t>(0, decodedBefore)) * costs_.frameMs;
    const double fixed = std::max(0.1, millisecondsBetween(jumpedAt_, came) - decoding);
    double& cost = pending_ == Jump::Seek ? costs_.seekMs : costs_.newRunMs;
    cost = smoothed(cost, fixed);
    pending_ = Jump::None;
}

}  // namespace reel
