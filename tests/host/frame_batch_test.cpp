// The plan of a batch: which frames a batch reads, in which order, where it seeks, and which
// entries each frame goes to.

#include <gtest/gtest.h>

#include <limits>

#include "host/frame_batch.h"

namespace reeltest {
namespace {

using reel::host::BatchPlan;
using reel::host::planBatch;

// A plan as text: "frame:entries" per step, "+" before a step read on without a seek, then
// "| invalid entries".
std::string describe(const BatchPlan& plan) {
    std::string text;
    for (const auto& step : plan.steps) {
        text += (text.empty() ? "" : " ") + std::string(step.seek ? "" : "+") + std::to_string(step.frame) + ":";
        for (std::size_t i = 0; i < step.entries.size(); ++i) text += (i ? "," : "") + std::to_string(step.entries[i]);
    }
    text += " |";
    for (std::size_t entry : plan.invalid) text += " " + std::to_string(entry);
    return text;
}

TEST(FrameBatch, FramesInAscendingOrderEachOnceWithTheirEntriesInTheCallersOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        std::vector<double> times;
        double rate;
        const char* plan;
    } cases[] = {
        {{}, 25, " |"},
        {{0.0}, 25, "0:0 |"},
        // Shuffled, with a time repeated and two times on one frame (0.04 and 0.05 s: frame 1).
        {{0.2, 0.04, 0.2, 0.05, 0.08}, 25, "1:1,3 +2:4 5:0,2 |"},
        // A run of consecutive frames needs one seek.
        {{0.12, 0.0, 0.08, 0.04, 0.16, 0.4}, 25, "0:1 +1:3 +2:2 +3:0 +4:4 10:5 |"},
        // Halves round up: 0.02 s at 25 frames/s is frame 0.5, so frame 1.
        {{0.02, 0.0199}, 25, "0:1 +1:0 |"},
        // Not a finite number >= 0: listed apart, in the caller's order.
        {{nan, 1.0, -0.5, infinity, -infinity, -0.0}, 25, "0:5 25:1 | 0 2 3 4"},
        // The rate as reelport reports it: 29.97 frames/s as a 32-bit float.
        {{1.0, 1001.0 / 30000.0}, static_cast<double>(29.97f), "1:1 30:0 |"},
    };
    for (const auto& c : cases) {
        std::string given;
        for (double time : c.times) given += std::to_string(time) + " ";
        EXPECT_EQ(describe(planBatch(c.times, c.rate)), c.plan) << given << "at " << c.rate;
    }
}

TEST(FrameBatch, ASeekGoesToTheTimeOfTheFramesFirstEntry) {
    const BatchPlan plan = planBatch({0.05, 0.04, 0.3}, 25);
    ASSERT_EQ(plan.steps.size(), 2u);
    EXPECT_EQ(plan.steps[0].seekTime, 0.05);
    EXPECT_EQ(plan.steps[1].seekTime, 0.3);
}

}  // namespace
}  // namespace reeltest
