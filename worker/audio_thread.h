#pragma once
// AudioThread: decodes the chosen audio stream from the start time and writes it into the
// audio pipe as 16-bit stereo PCM at the output sample rate (see audio_converter.h), one
// write per converted block. The first sample frame written is sample round(startTime x
// outputSampleRate) counted from the stream's first decoded sample; from there on the bytes
// are those of a run from the start, to the last sample the decoder and converter give.

#include "worker/audio_converter.h"
#include "worker/pipe_output.h"
#include "worker/worker_state.h"

namespace reeldeck {

// What the audio thread owns while it runs; made by the stream set-up.
struct AudioOutput {
    AudioConverter converter;
    PipeOutput pipe;
};

// Runs on its own thread. Uses only the audio demuxer and decoder of `state` (no other thread
// may touch them meanwhile) and `output`; reads nothing else that changes. Ends at the end of
// the input, when the stream cannot be positioned or converted, or at the first write that
// fails (the reader has gone); the pipe is closed when it returns.
void AudioThread(const WorkerState& state, AudioOutput& output);

}  // namespace reeldeck
