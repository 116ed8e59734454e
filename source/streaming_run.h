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

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "contract/worker_contract.h"
#include "platform/process.h"
#include "platform/status.h"
#include "platform/unique_handle.h"
#include "source/frame_ring.h"

namespace reel {

struct StreamingRun {
    platform::UniqueFd videoPipe;  // invalid when there is no run
    platform::UniqueFd audioPipe;  // valid exactly when videoPipe is
    std::optional<platform::ChildProcess> worker;

    bool active() const { return videoPipe.valid(); }
};

// Starts a run of reeldeck (the program beside the running one) as `request` says (its path
// handed over byte for byte), and waits until the worker has connected to both pipes; with a
// `ring`, hands it over the video pipe then (its layout goes to the worker, whatever
// request.ring says), and the video pipe carries notes of the frames in the ring. Answers 1
// with `run` holding both pipes and the worker, or 0 with `run` empty when a pipe could not
// be created, the worker could not be started, or it ended before connecting to both, or the
// wait ended by WorkerWaitLimit() (a stalled worker, a host gone), or the ring could not be
// handed over. Any run `run` held before is ended first.
int FFMPEGOpenPipes(const contract::RunRequest& request, StreamingRun& run, const FrameRing* ring = nullptr);
// A run of `path` (NUL-terminated) from `startTime` seconds, whose worker counts the positions
// of that time itself, into the pipes.
int FFMPEGOpenPipes(const char* path, double startTime, StreamingRun& run);

// Ends the run (see above) and leaves `run` empty. Does nothing for an empty run.
void FFMPEGClosePipes(StreamingRun& run);

// Reads exactly `length` bytes from `pipe` into `buffer`, reading at least once (also for a
// length of 0). Answers Ok when all came; else why not: Closed when the writer went first
// (the end of that stream), TimedOut or Abandoned when a wait for the next bytes was ended by
// WorkerWaitLimit() (nothing came for the stall limit, or the host went), Failed for any
// other failure (also an invalid `pipe`). `count` receives the bytes stored in every case.
platform::Status readFromRun(platform::NativeHandle pipe, std::uint8_t* buffer, std::size_t length, std::size_t& count);

// readFromRun with the results of old: 1 when all came, 0 otherwise; `count` as there.
int FFMPEGReadPipe(platform::NativeHandle pipe, std::uint8_t* buffer, int length, int& count);

}  // namespace reel
