#pragma once
// ActiveRun: one streaming run (streaming_run.h), its worker and its two pipes, and where it
// stands: the positions of the next video frame and audio sample frame its pipes give, whether
// each stream goes on, and whether any sound has been read from it. Starting one starts the
// worker and waits until it has connected (FFMPEGOpenPipes); destroying it ends the worker
// (FFMPEGClosePipes). Every position here counts from the start of the file, in 64 bits.
//
// A run that can be sought takes a new start of either stream while its worker runs: the
// worker positions that stream as a new run would, and what it gave from before is dropped
// (contract/worker_contract.h, "A run that seeks").
//
// A read that fails before its pipe's end (the worker died or stalled, the host went, or the
// worker broke the protocol or could not take a new start) leaves the run failed(): its holder
// ends it, so that the other stream's reads end at once rather than wait out the same worker.
//
// Owned by its source; a ring it uses belongs to the source and must outlive it. Used by the
// server's one thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "contract/worker_contract.h"
#include "platform/status.h"
#include "source/frame_cache.h"
#include "source/frame_ring.h"
#include "source/read_on_rule.h"
#include "source/run_frames.h"
#include "source/streaming_run.h"

namespace reel {

class ActiveRun {
public:
    // Ends the run `into` holds, then starts the one that `request` asks for in its place,
    // from request.start's positions (which it must hold), its frames in `ring`, or, without
    // one, whole in the video pipe as `pipeFrame` lays them out. False when it did not start:
    // `into` is then empty.
    static bool start(std::optional<ActiveRun>& into, const contract::RunRequest& request, const FrameRing* ring,
                      const contract::FrameLayout& pipeFrame);

    // A run of the worker that `run` holds, connected, started as `request` says.
    ActiveRun(StreamingRun run, const contract::RunRequest& request, const FrameRing* ring,
              const contract::FrameLayout& pipeFrame);
    ActiveRun(const ActiveRun&) = delete;
    ActiveRun& operator=(const ActiveRun&) = delete;
    ~ActiveRun() { FFMPEGClosePipes(run_); }

    RunStream video() const { return {videoGoesOn_, framePosition_}; }
    RunStream audio() const { return {audioGoesOn_, samplePosition_}; }
    bool audioUntouched() const { return audioUntouched_; }
    bool seekable() const { return seekable_ && !failed_; }
    bool failed() const { return failed_; }
    // The last read failed because the worker could not take a new start.
    bool refused() const { return frames_.refused() || soundRefused_; }
    // The frame the decode of the current video segment began from; -1 until it is known.
    std::int64_t segmentRestart() const { return frames_.segmentRestart(); }

    // Asks the worker for the video from frame `position` on, or the sound from sample frame
    // `position` on. False when the run cannot be sought or the request did not get through
    // (the run has then failed).
    bool seekVideo(std::int64_t position);
    bool seekAudio(std::int64_t position);

    // The run's next video frame (see RunFrames::next), at video().position, which then moves
    // past it. None once the stream has ended or failed.
    TakenFrame nextFrame(FrameCache& cache, const RunLessons& lessons);

    // Reads the sound from sample frame `wanted` (at or after audio().position: the sample
    // frames before it are read and dropped) into `buffer`, up to `length` bytes, whole sample
    // frames. Ok when all came; else why not (Closed: the stream's end), with `count` the
    // bytes that came, whole sample frames.
    platform::Status readAudio(std::int64_t wanted, std::uint8_t* buffer, std::size_t length, std::size_t& count);

private:
    // Notes how a read of one stream ended: false when it did not end well.
    bool settle(platform::Status status, bool& goesOn);
    bool request(contract::RunStream stream, std::int64_t position, std::uint32_t serial);
    // Reads up to `length` bytes of the current sound segment: the pipe's bytes as they come,
    // or, in a run that can be sought, the blocks of the segment asked for, dropping others.
    platform::Status readSound(std::uint8_t* buffer, std::size_t length, std::size_t& count);

    StreamingRun run_;
    RunFrames frames_;
    bool seekable_;
    std::int64_t framePosition_;
    std::int64_t samplePosition_;
    bool videoGoesOn_ = true;
    bool audioGoesOn_ = true;
    bool audioUntouched_ = true;
    bool failed_ = false;
    std::uint32_t videoSerial_ = 0;  // of the latest start asked for
    std::uint32_t audioSerial_ = 0;
    // The sound block being read, in a run that can be sought.
    std::uint64_t blockLeft_ = 0;
    std::uint32_t blockSerial_ = 0;
    bool soundRefused_ = false;
    std::vector<std::uint8_t> dropped_;  // where sound of older segments goes
};

}  // namespace reel
