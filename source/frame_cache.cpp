/*
 * Keeps frames in a list ordered by last use, with a map from position to list node, and moves
 * buffers between the spare and the list instead of copying them. A read calls spare(), fills the
 * buffer and then calls keep(); whatever leaves the list must leave the map too, which holds its
 * iterators.
 */
#include "source/frame_cache.h"

namespace reel {

void FrameCache::setBudget(std::size_t budgetBytes) {
    capacity_ = frameBytes_ > 0 ? budgetBytes / frameBytes_ : 0;
    while (frames_.size() > capacity_) dropLeastRecent();
}

const std::uint8_t* FrameCache::find(std::int64_t position) {
    auto found = byPosition_.find(position);
    if (found == byPosition_.end()) return nullptr;
    // Splicing relinks the node without invalidating its iterator, so the map entry stays right.
    frames_.splice(frames_.begin(), frames_, found->second);
    return found->second->bytes.get();
}

std::uint8_t* FrameCache::spare() {
    if (!spare_ && capacity_ > 0 && frames_.size() >= capacity_) {
        spare_ = std::move(frames_.back().bytes);
        byPosition_.erase(frames_.back().position);
        frames_.pop_back();
    }
    if (!spare_) spare_ = std::make_unique<std::uint8_t[]>(frameBytes_);
    return spare_.get();
}

void FrameCache::keep(std::int64_t position) {
    // With a capacity of 0 the buffer stays in spare_, so the pointer lent out remains valid after
    // this call.
    if (capacity_ == 0 || !spare_) return;
    auto found = byPosition_.find(position);
    if (found != byPosition_.end()) {
        frames_.erase(found->second);
        byPosition_.erase(found);
    }
    frames_.push_front(Frame{position, std::move(spare_)});
    byPosition_[position] = frames_.begin();
    while (frames_.size() > capacity_) dropLeastRecent();
}

void FrameCache::clear() {
    frames_.clear();
    byPosition_.clear();
    spare_.reset();
}

void FrameCache::dropLeastRecent() {
    byPosition_.erase(frames_.back().position);
    frames_.pop_back();
}

}  // namespace reel
