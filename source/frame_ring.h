#pragma once
// FrameRing: reelport's side of a frame ring (contract/worker_contract.h), the shared memory
// into whose slots a run's worker scales its video frames. Its source owns it and hands it to
// each of its runs in turn (one run at a time); the run reads a frame in place and gives its
// slot back. Used by the server's one thread.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "contract/worker_contract.h"
#include "platform/shared_memory.h"

namespace reel {

struct FrameRing {
    platform::SharedMemory memory;
    contract::RingLayout layout;  // the slots, and the frame size they were laid out for
    contract::FrameLayout frame;  // of the frame in each slot

    const std::uint8_t* slot(std::uint32_t index) const { return memory.data() + frame.slotOffset(index); }

    // A ring for frames of width x height: 32 MiB, at least two slots and no more than a
    // worker can usefully fill ahead. None where the system cannot make shared memory that it
    // can hand over.
    static std::optional<FrameRing> make(int width, int height);
};

}  // namespace reel
