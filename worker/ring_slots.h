#pragma once
// The worker's side of the frame ring (contract/worker_contract.h): the shared memory that
// reelport handed over the video pipe, whose slots the video thread fills in turn. A slot is
// filled again only once reelport has given it back, one byte on the video pipe, which the
// run's control reads (run_control.h). Owned and used by the video thread.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "contract/worker_contract.h"
#include "platform/shared_memory.h"
#include "worker/run_control.h"

namespace reeldeck {

class RingSlots {
public:
    // The ring in `memory`, laid out as `layout`, for this run's frames of width x height.
    // Empty when the ring was laid out for frames of another size or the memory does not
    // hold its slots.
    static std::optional<RingSlots> create(platform::SharedMemory memory, const reel::contract::RingLayout& layout,
                                           int width, int height);

    // The next slot to fill, once reelport has given it back, and its number; null when
    // reelport has gone, or a start of the video newer than `serial` came first.
    uint8_t* nextSlot(RunControl& control, std::uint32_t serial, std::uint32_t& slot);

private:
    RingSlots(platform::SharedMemory memory, int slots, const reel::contract::FrameLayout& layout)
        : memory_(std::move(memory)), slots_(slots), layout_(layout) {}

    platform::SharedMemory memory_;
    int slots_;
    reel::contract::FrameLayout layout_;
    std::int64_t filled_ = 0;  // slots handed out so far
};

}  // namespace reeldeck
