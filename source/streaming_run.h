#pragma once
// A streaming run: one reeldeck process decoding a media file from a start time into two
// named pipes that reelport created, the video pipe (BGRA frames) and the audio pipe
// (16-bit stereo PCM).
//
// The run's holder owns the server ends of both pipes and the worker process. Ending a run
// closes both ends, which cuts the worker off, and then kills and reaps the worker: it can
// deliver nothing more, and this leaves no process, zombie or pipe behind even when it was
// busy decoding. A run whose worker ended by itself is ended the same way.
//
// Pipe names are "KQVideoImporterVideo-<pid>-<run>" and "KQVideoImporterAudio-<pid>-<run>",
// with reelport's process id and a process-wide run number that starts at 0 and is used up
// by every FFMPEGOpenPipes call, also one that fails; a name that is in use is skipped for
// the next number, a few times. Only the spawned worker can connect.
//
// All calls block and come from one thread (reelport's command loop).

#include <cstdint>
#include <optional>
#include <vector>

#include "contract/worker_contract.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "platform/unique_handle.h"

namespace reel {

struct StreamingRun {
    platform::UniqueFd videoPipe;  // invalid when there is no run
    platform::UniqueFd audioPipe;  // valid exactly when videoPipe is
    std::optional<platform::ChildProcess> worker;

    bool active() const { return videoPipe.valid(); }
};

// The frame ring a run's worker fills with its video frames (contract/worker_contract.h):
// shared memory of `slots` slots, which the run's holder owns and hands to each run.
struct FrameRing {
    platform::SharedMemory memory;
    contract::RingLayout layout;  // the slots, and the frame size they were laid out for
    std::size_t slotBytes = 0;

    const std::uint8_t* slot(std::uint32_t index) const { return memory.data() + index * slotBytes; }
};

// Starts a run of reeldeck (the program beside the running one) on `path` (NUL-terminated,
// handed over byte for byte) from `startTime` seconds, and waits until the worker has
// connected to both pipes; with a `ring`, hands it over the video pipe then, and the video
// pipe carries notes of the frames in the ring. Answers 1 with `run` holding both pipes and
// the worker, or 0 with `run` empty when a pipe could not be created, the worker could not
// be started, or it ended before connecting to both, or the wait ended by WorkerWaitLimit()
// (a stalled worker, a host gone), or the ring could not be handed over. Any run `run` held
// before is ended first. What `known` holds goes to the worker: the positions of startTime,
// which it then need not count again (-f), and the restart points of the video stream that
// earlier runs found false, which it skips (-k).
int FFMPEGOpenPipes(const char* path, double startTime, StreamingRun& run, const FrameRing* ring = nullptr,
                    const contract::RunKnowledge& known = contract::RunKnowledge());

// Ends the run (see above) and leaves `run` empty. Does nothing for an empty run.
void FFMPEGClosePipes(StreamingRun& run);

// Reads exactly `length` bytes from `pipe` into `buffer`. Answers 1 when all came, 0 when
// the pipe failed or its writer went first (also for an invalid `pipe`), or when a wait for
// the next bytes was ended by WorkerWaitLimit(): nothing came for the stall limit, or the
// host went. `count` receives the bytes stored in either case.
int FFMPEGReadPipe(platform::NativeHandle pipe, std::uint8_t* buffer, int length, int& count);

}  // namespace reel
