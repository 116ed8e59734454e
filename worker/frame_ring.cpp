/*
 * Hands out the slots of a shared memory block in rotation and reads from the pipe when none is
 * free: each byte that comes back frees one slot, the oldest first.
 */
#include "worker/frame_ring.h"

#include <algorithm>

#include "contract/worker_contract.h"

namespace reeldeck {

std::optional<FrameRing> FrameRing::create(platform::SharedMemory memory, const reel::contract::RingLayout& layout,
                                           int width, int height) {
    if (layout.width != width || layout.height != height) return std::nullopt;
    const std::size_t slotBytes = reel::contract::ringSlotBytes(width, height);
    // Dividing the size keeps a huge slot count from overflowing a product.
    if (layout.slots < reel::contract::kMinRingSlots ||
        memory.size() / slotBytes < static_cast<std::size_t>(layout.slots))
        return std::nullopt;
    return FrameRing(std::move(memory), layout.slots, slotBytes);
}

uint8_t* FrameRing::nextSlot(PipeOutput& pipe, std::uint32_t& slot) {
    while (filled_ - returned_ >= slots_) {
        uint8_t given[64];
        // Asking for no more bytes than there are slots still out keeps returned_ from passing
        // filled_.
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(filled_ - returned_, sizeof given));
        const std::size_t got = pipe.read(given, wanted);
        if (got == 0) return nullptr;
        returned_ += static_cast<std::int64_t>(got);
    }
    slot = static_cast<std::uint32_t>(filled_ % slots_);
    ++filled_;
    return memory_.data() + slot * slotBytes_;
}

}  // namespace reeldeck
