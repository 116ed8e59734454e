/*
 * Finds each timestamp's sorted place by binary search, and leaves the list unchanged for a
 * duplicate or when full.
 */
#include "source/false_restarts.h"

#include <algorithm>

namespace reel {

void FalseRestarts::remember(std::int64_t timestamp) {
    const auto at = std::lower_bound(timestamps_.begin(), timestamps_.end(), timestamp);
    if (at != timestamps_.end() && *at == timestamp) return;
    if (timestamps_.size() >= kMostFalseRestarts) return;
    timestamps_.insert(at, timestamp);
}

}  // namespace reel
