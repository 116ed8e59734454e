/*
 * Hands out the slots of a shared-memory ring in rotation, holding back one that reelport has not
 * returned yet.
 */
#include "worker/ring_slots.h"

#include "contract/worker_contract.h"

namespace reeldeck {

std::optional<RingSlots> RingSlots::create(platform::SharedMemory memory, const reel::contract::RingLayout& layout,
                                           int width, int height) {
    if (layout.width != width || layout.height != height) return std::nullopt;
    const reel::contract::FrameLayout inSlot = reel::contract::ringFrameLayout(width, height);
    // Dividing counts the whole slots that fit, without a product that could overflow.
    if (layout.slots < reel::contract::kMinRingSlots ||
        memory.size() / inSlot.bytes() < static_cast<std::size_t>(layout.slots))
        return std::nullopt;
    return RingSlots(std::move(memory), layout.slots, inSlot);
}

uint8_t* RingSlots::nextSlot(RunControl& control, std::uint32_t serial, std::uint32_t& slot) {
    // With 4 slots the first four calls need at most 0 returns and pass at once; the fifth needs 1
    // and reuses slot 0.
    if (!control.awaitSlots(filled_ - slots_ + 1, serial)) return nullptr;
    slot = static_cast<std::uint32_t>(filled_ % slots_);
    ++filled_;
    return memory_.data() + layout_.slotOffset(slot);
}

}  // namespace reeldeck
