#pragma once
// FrameCache: worker frames a source has read, whole (native size, top row first, as the
// video pipe gives them), by their position on the video timeline, within a memory budget.
// The least recently used frame goes first when the budget is full. Frames are read straight
// into the cache's buffers (spare()), so keeping one costs no copy; a buffer whose frame went
// is used again. With a budget of less than one frame nothing is kept, and spare() lends the
// one buffer that every read then uses.
//
// Owned by its source; used by the server's one thread. Pointers it hands out stay valid
// until the next call of spare(), keep() or clear().

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

namespace reel {

class FrameCache {
public:
    explicit FrameCache(std::size_t frameBytes) : frameBytes_(frameBytes) {}

    // How much the cache may hold, in bytes; frames beyond it go at once.
    void setBudget(std::size_t budgetBytes);
    // Frames it can hold within its budget.
    std::size_t capacity() const { return capacity_; }

    // The frame at `position`, or null. A frame found counts as used now.
    const std::uint8_t* find(std::int64_t position);
    // A buffer of frameBytes to read the next frame into: the spare one, else the buffer of
    // the least recently used frame once the budget is full (that frame goes), else a new one.
    std::uint8_t* spare();
    // Keeps what spare() lent, filled, as the frame at `position` (replacing one there), unless
    // nothing is kept; the buffer is then lent again by the next spare().
    void keep(std::int64_t position);
    // Drops every frame and frees the buffers.
    void clear();

private:
    struct Frame {
        std::int64_t position;
        std::unique_ptr<std::uint8_t[]> bytes;
    };
    void dropLeastRecent();

    std::size_t frameBytes_;
    std::size_t capacity_ = 0;
    std::list<Frame> frames_;  // the most recently used first
    std::unordered_map<std::int64_t, std::list<Frame>::iterator> byPosition_;
    std::unique_ptr<std::uint8_t[]> spare_;
};

}  // namespace reel
