/*
 * Pairs each valid time with its entry, sorts the pairs so that times naming the same frame meet,
 * and merges them in one pass into the steps that FileClient::readVideoAt carries out.
 */
#include "host/frame_batch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "protocol/positions.h"

namespace reel {
namespace host {

bool isValidTime(double seconds) { return std::isfinite(seconds) && seconds >= 0; }

BatchPlan planBatch(const std::vector<double>& times, double frameRate) {
    BatchPlan plan;
    std::vector<std::pair<std::int64_t, std::size_t>> wanted;  // (frame, entry)
    wanted.reserve(times.size());
    for (std::size_t entry = 0; entry < times.size(); ++entry) {
        if (isValidTime(times[entry]))
            wanted.emplace_back(positionAt(frameRate, times[entry]), entry);
        else
            plan.invalid.push_back(entry);
    }
    // Sorted by frame, then by entry: each frame's entries stay in the caller's order.
    std::sort(wanted.begin(), wanted.end());
    for (const auto& [frame, entry] : wanted) {
        if (plan.steps.empty() || plan.steps.back().frame != frame) {
            BatchStep step;
            step.frame = frame;
            step.seekTime = times[entry];
            // Frames 4, 5, 4, 9 for entries 0 to 3 give three steps: 4 seeks and serves entries 0
            // and 2, 5 reads on, 9 seeks.
            step.seek = plan.steps.empty() || plan.steps.back().frame + 1 != frame;
            plan.steps.push_back(std::move(step));
        }
        plan.steps.back().entries.push_back(entry);
    }
    return plan;
}

}  // namespace host
}  // namespace reel
