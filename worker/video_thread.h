#pragma once
// VideoThread: decodes the chosen video stream from the start time and writes its frames into
// the video pipe, one write per frame, or into the frame ring (see video_output.h; bgra_frames.h
// for their bytes). The pipe stream
// has a fixed rate, outputFrameRate: frame n of a run from the start is the picture showing
// at n / outputFrameRate seconds after the stream's first picture (its timestamps say which,
// rounded to the nearest frame time), so a picture is written once per frame time it covers:
// again where the stream skips a frame time, not at all where a later picture takes its frame
// time. The last picture lasts until its own end, or one frame where the stream has a
// constant rate (constantRate), so that such a stream gives each picture once. Interlaced
// pictures become progressive frames built from one field: one frame per picture, or, for
// interlaced H.264 delivered at its field rate, two (the first field in time, then the
// other). A run from a
// start time t writes, from its first byte, the frames of a run from the start from frame
// round(t x outputFrameRate) on.

#include "worker/video_output.h"
#include "worker/worker_state.h"

namespace reeldeck {

// Runs on its own thread. Uses only the video demuxer and decoder of `state` (no other thread
// may touch them meanwhile) and `output`; reads nothing else that changes. Ends at the end of
// the input, when the stream cannot be positioned, or at the first write that fails (the
// reader has gone); in a run that can be sought it goes on at the next start instead, until
// reelport has gone. Where frames go without notes the pipe is closed when it returns; with
// notes an End note says the stream has ended (see VideoOutput::finish). `output` is made by
// the stream set-up.
void VideoThread(const WorkerState& state, VideoOutput& output);

}  // namespace reeldeck
