#include "source/frame_ring.h"

#include <algorithm>
#include <utility>

namespace reel {

namespace {

// Of small frames no more than a worker can get far ahead with.
constexpr std::size_t kRingBytes = 32 * 1024 * 1024;
constexpr std::size_t kMostSlots = 1024;

}  // namespace

std::optional<FrameRing> FrameRing::make(int width, int height) {
    const contract::FrameLayout frame = contract::ringFrameLayout(width, height);
    const std::size_t slots = std::clamp<std::size_t>(kRingBytes / frame.bytes(), contract::kMinRingSlots, kMostSlots);
    std::optional<platform::SharedMemory> memory = platform::SharedMemory::createUnnamed(slots * frame.bytes());
    if (!memory) return std::nullopt;
    return FrameRing{std::move(*memory), {static_cast<int>(slots), width, height}, frame};
}

}  // namespace reel
