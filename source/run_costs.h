#pragma once
// RunCosts: what reading video costs a source, measured on its own reads with the clock it is
// given and smoothed over the latest ones: a new run up to its first frame, and one more frame
// of a run. The read-on rule (read_on_rule.h) weighs them. Used by the server's one thread.

#include <chrono>

#include "source/read_on_rule.h"

namespace reel {

class RunCosts {
public:
    using Clock = std::chrono::steady_clock;
    using Now = Clock::time_point (*)();

    explicit RunCosts(Now clock = &Clock::now) : now_(clock) {}

    // A run has started: its first frame measures what a new run costs.
    void runStarted();
    // The moment a frame is asked of the run, for frameCame.
    Clock::time_point now() const { return now_(); }
    // The frame asked for at `askedAt` has come.
    void frameCame(Clock::time_point askedAt);

    const ReadCosts& costs() const { return costs_; }

private:
    Now now_;
    Clock::time_point runStarted_;
    bool runDelivered_ = true;  // no run is waiting for its first frame
    ReadCosts costs_;
};

}  // namespace reel
