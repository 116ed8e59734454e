#include "worker/ring_slots.h"

#include <algorithm>

#include "contract/worker_contract.h"

namespace reeldeck {

std::optional<RingSlots> RingSlots::create(platform::SharedMemory memory, const reel::contract::RingLayout& layout,
                                           int width, int height) {
    if (layout.width != width || layout.height != height) return std::nullopt;
    const reel::contract::FrameLayout inSlot = reel::contract::ringFrameLayout(width, height);
    if (layout.slots < reel::contract::kMinRingSlots ||
        memory.size() / inSlot.bytes() < static_cast<std::size_t>(layout.slots))
        return std::nullopt;
    return RingSlots(std::move(memory), layout.slots, inSlot);
}

uint8_t* RingSlots::nextSlot(PipeOutput& pipe, std::uint32_t& slot) {
    while (filled_ - returned_ >= slots_) {
        uint8_t given[64];
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(filled_ - returned_, sizeof given));
        const std::size_t got = pipe.read(given, wanted);
        if (got == 0) return nullptr;
        returned_ += static_cast<std::int64_t>(got);
    }
    slot = static_cast<std::uint32_t>(filled_ % slots_);
    ++filled_;
    return memory_.data() + layout_.slotOffset(slot);
}

}  // namespace reeldeck
