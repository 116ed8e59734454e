/*
 * Remembers key frames in a sorted set and fully known ranges in a map of disjoint stretches, so
 * that restartFor can tell a proven decode start from a guess.
 */
#include "source/key_frames.h"

#include <algorithm>
#include <iterator>

namespace reel {

void KeyFrames::add(std::int64_t position, std::int64_t previous) {
    if (previous >= 0 && position > previous) longestGap_ = std::max(longestGap_, position - previous);
    if (keys_.size() < kMostKeyFrames) keys_.insert(std::max<std::int64_t>(0, position));
}

void KeyFrames::knownThrough(std::int64_t from, std::int64_t to) {
    if (to < from) return;
    // Joins every stretch that overlaps or touches [from, to].
    auto at = stretches_.upper_bound(from);
    // The margin of 1 joins neighbours as well: with 0 to 9 known, adding 10 to 20 leaves one
    // stretch, 0 to 20. isKnownThrough relies on this, as it looks at a single stretch.
    if (at != stretches_.begin() && std::prev(at)->second >= from - 1) --at;
    while (at != stretches_.end() && at->first <= to + 1) {
        from = std::min(from, at->first);
        to = std::max(to, at->second);
        at = stretches_.erase(at);
    }
    if (stretches_.size() < kMostStretches) stretches_.emplace(from, to);
}

bool KeyFrames::isKnownThrough(std::int64_t from, std::int64_t to) const {
    auto at = stretches_.upper_bound(from);
    if (at == stretches_.begin()) return false;
    return std::prev(at)->second >= to;
}

std::int64_t KeyFrames::restartFor(std::int64_t position) const {
    auto after = keys_.upper_bound(position);
    const std::int64_t known = after == keys_.begin() ? 0 : *std::prev(after);
    if (isKnownThrough(known, position)) return known;
    const std::int64_t gap = longestGap_ > 0 ? longestGap_ : unknownGap_;
    // With a last known key frame at 100, position 400 and a gap of 250 this gives 150.
    return std::max(known, position - gap);
}

}  // namespace reel
