#pragma once
// RunCosts: what reading video costs a source, measured on its own reads with the clock it is
// given and smoothed over the latest ones: a jump (a new run, or a seek of the running worker)
// up to its first frame, less what decoding the frames before that one took, and one more
// frame of a run. The read-on rule (read_on_rule.h) weighs them. Used by the server's one
// thread.

#include <chrono>
#include <cstdint>

#include "source/read_on_rule.h"

namespace reel {

class RunCosts {
public:
    using Clock = std::chrono::steady_clock;
    using Now = Clock::time_point (*)();

    explicit RunCosts(Now clock = &Clock::now) : now_(clock) {}

    // A new run has started, or the running worker was sought: its first frame measures what
    // such a jump costs.
    void newRunStarted() { jumped(Jump::NewRun); }
    void sought() { jumped(Jump::Seek); }
    // The moment a frame is asked of the run, for frameCame.
    Clock::time_point now() const { return now_(); }
    // The frame asked for at `askedAt` has come; where it is a jump's first, its decode passed
    // `decodedBefore` frames before it.
    void frameCame(Clock::time_point askedAt, std::int64_t decodedBefore);

    const ReadCosts& costs() const { return costs_; }

private:
    enum class Jump { None, NewRun, Seek };
    void jumped(Jump kind);

    Now now_;
    Clock::time_point jumpedAt_;
    Jump pending_ = Jump::None;  // a jump whose first frame has not come yet
    ReadCosts costs_;
};

}  // namespace reel
