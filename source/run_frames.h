#pragma once
// RunFrames: the video frames of one run, in the order its worker gives them, from either of
// the two ways a worker hands them over: in the slots of a frame ring with a note for each in
// the video pipe (contract::ringFrameLayout), or whole in the video pipe
// (contract::pipeFrameLayout), after a note each where the run can be sought. See
// contract/worker_contract.h.
//
// Where frames carry notes, the notes also tell of restart points found false, of key frames,
// and, in a run that can be sought, of its segments: after a new start is asked for, the
// frames of older segments are dropped (their slots given back) until the new one begins.
//
// Made and owned by the run (active_run.h), which owns the pipe; a ring belongs to the source
// and outlives the run. Used by the server's one thread.

#include <cstdint>
#include <vector>

#include "contract/worker_contract.h"
#include "platform/status.h"
#include "platform/unique_handle.h"
#include "source/false_restarts.h"
#include "source/frame_cache.h"
#include "source/frame_ring.h"
#include "source/key_frames.h"

namespace reel {

struct TakenFrame {
    const std::uint8_t* data = nullptr;              // the frame; null when none came
    platform::Status status = platform::Status::Ok;  // why none came: Closed at the stream's end
};

// What the notes teach the source, beyond the frames.
struct RunLessons {
    FalseRestarts& falseRestarts;
    KeyFrames& keyFrames;
};

class RunFrames {
public:
    // The frames of `videoPipe`: in the slots of `ring` where there is one, else whole in the
    // pipe, laid out as `pipeFrame`; with a note each where `withNotes` (a ring's frames
    // always have notes).
    RunFrames(platform::NativeHandle videoPipe, const FrameRing* ring, const contract::FrameLayout& pipeFrame,
              bool withNotes);

    // The run's next frame, which is to be the one at `position` of the video timeline; where
    // `cache` keeps frames it keeps this one, under that position. Its bytes stay valid until
    // the next call here or of the cache's spare(), keep() or clear(). A frame cut short by
    // the end of the stream, or a note that names another frame or slot than the next, gives
    // none (Closed, or Failed for a note out of turn); so does the End note of the segment
    // asked for (Closed), and a Refused one (Failed, and refused() then says so).
    TakenFrame next(std::int64_t position, FrameCache& cache, const RunLessons& lessons);

    // From now on the frames of the segment of start `serial` are wanted; older ones are
    // dropped.
    void expectSegment(std::uint32_t serial) {
        serial_ = serial;
        inSegment_ = false;
        restart_ = -1;
    }
    // The frame the current segment's decode began from, as its Segment note said; -1 before it.
    std::int64_t segmentRestart() const { return restart_; }
    bool refused() const { return refused_; }

private:
    // Reads one note; Ok when it came whole.
    platform::Status readNote(contract::FrameNote& note);
    // Drops the frame of `note`, of a segment no longer wanted.
    platform::Status drop(const contract::FrameNote& note);
    // Gives the worker back the slot of the frame given last, if it is still held.
    void giveBackSlot();
    TakenFrame takeFromPipe(std::int64_t position, FrameCache& cache);
    TakenFrame takeFromSlot(const contract::FrameNote& note, std::int64_t position, FrameCache& cache);

    platform::NativeHandle pipe_;
    const FrameRing* ring_;
    contract::FrameLayout pipeFrame_;
    bool notes_;
    std::uint32_t nextSlot_ = 0;  // a new worker fills the ring from its first slot
    bool slotHeld_ = false;       // the slot of the frame given last is not given back yet
    std::uint32_t serial_ = 0;    // of the segment wanted
    bool inSegment_ = true;       // its Segment note has come (the first segment needs none)
    std::int64_t restart_ = -1;
    std::int64_t lastKey_ = -1;  // the key frame the current segment's decode passed last
    bool refused_ = false;
    std::vector<std::uint8_t> dropped_;  // where a dropped frame's bytes go
};

}  // namespace reel
