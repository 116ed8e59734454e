#include "source/run_costs.h"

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

void RunCosts::runStarted() {
    runStarted_ = now_();
    runDelivered_ = false;
}

void RunCosts::frameCame(Clock::time_point askedAt) {
    const Clock::time_point came = now_();
    if (runDelivered_) {
        costs_.frameMs = smoothed(costs_.frameMs, millisecondsBetween(askedAt, came));
    } else {
        costs_.runMs = smoothed(costs_.runMs, millisecondsBetween(runStarted_, came));
        runDelivered_ = true;
    }
}

}  // namespace reel
