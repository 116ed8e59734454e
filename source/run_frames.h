#pragma once
// RunFrames: the video frames of one run, in the order its worker gives them, from either of
// the two ways a worker hands them over: whole in the video pipe (contract::pipeFrameLayout),
// or in the slots of a frame ring with a note for each in the video pipe
// (contract::ringFrameLayout; see contract/worker_contract.h).
//
// Made and owned by the run (active_run.h), which owns the pipe; a ring belongs to the source
// and outlives the run. Used by the server's one thread.

#include <cstdint>
#include <memory>

#include "contract/worker_contract.h"
#include "platform/status.h"
#include "platform/unique_handle.h"
#include "source/false_restarts.h"
#include "source/frame_cache.h"
#include "source/frame_ring.h"

namespace reel {

struct TakenFrame {
    const std::uint8_t* data = nullptr;              // the frame; null when none came
    platform::Status status = platform::Status::Ok;  // why none came: Closed at the stream's end
};

class RunFrames {
public:
    virtual ~RunFrames() = default;

    // The run's next frame, which is to be the one at `position` of the video timeline; where
    // `cache` keeps frames it keeps this one, under that position. Its bytes stay valid until
    // the next call here or of the cache's spare(), keep() or clear(). Restart points the
    // worker found false on the way go to `falseRestarts`. A frame cut short by the end of the
    // stream, or a note that names another frame or slot than the next, gives none (Closed,
    // or Failed for a note out of turn).
    virtual TakenFrame next(std::int64_t position, FrameCache& cache, FalseRestarts& falseRestarts) = 0;
};

// The frames of `videoPipe`, each whole, of `frame`'s layout.
std::unique_ptr<RunFrames> framesInPipe(platform::NativeHandle videoPipe, const contract::FrameLayout& frame);
// The frames in the slots of `ring`, a note for each in `videoPipe`.
std::unique_ptr<RunFrames> framesInRing(platform::NativeHandle videoPipe, const FrameRing& ring);

}  // namespace reel
