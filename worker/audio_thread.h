#pragma once
// AudioThread: decodes the chosen audio stream from the start time and writes it into the
// audio pipe as 16-bit stereo PCM at the output sample rate (see audio_converter.h), one
// write per converted block. The first sample frame written is sample round(startTime x
// outputSampleRate) counted from the stream's first decoded sample; from there on the bytes
// are those of a run from the start, to the last sample the decoder and converter give.
//
// In a run that can be sought every block goes with a SoundNote (contract/worker_contract.h),
// and each new start of the audio is taken with a demuxer, a decoder and a converter made for
// it, so that its bytes are those of a run that starts there, whatever came before: some
// decoders (AAC's noise substitution) and demuxers (the priming samples dropped at the start
// of an MP4 file) keep state that a seek does not reset.

#include "worker/audio_converter.h"
#include "worker/media_input.h"
#include "worker/pipe_output.h"
#include "worker/run_control.h"
#include "worker/worker_state.h"

namespace reeldeck {

// What the audio thread owns while it runs; made by the stream set-up.
struct AudioOutput {
    AudioConverter converter;  // for the run's first start
    PipeOutput pipe;
    RunControl* control = nullptr;  // in a run that can be sought: its new starts; must outlive the thread
    MediaInput* input = nullptr;    // where a new start's demuxer reads: the audio demuxer's input
};

// Runs on its own thread. Uses only the audio demuxer and decoder of `state` (no other thread
// may touch them meanwhile) and `output`; reads nothing else that changes. Ends at the end of
// the input, when the stream cannot be positioned or converted, or at the first write that
// fails (the reader has gone); in a run that can be sought it goes on at the next start
// instead, until reelport has gone. The pipe is closed when it returns.
void AudioThread(const WorkerState& state, AudioOutput& output);

}  // namespace reeldeck
