#pragma once
// Opening the media file for the worker: two demuxers on the same file (one for each
// decode thread), the choice of one video and one audio stream, their decoders (opened
// with threads), and the properties both modes share.

#include "worker/output.h"
#include "worker/worker_state.h"

namespace reeldeck {

// Opens the file at state.mediaPath (a path, relative to the working directory or
// absolute, never a URL) once for each demuxer, into state.videoInput and audioInput. Fails
// without a line.
StepResult openInputs(WorkerState& state);

// Reads the opened file: fills the demuxer, stream, decoder and output fields of `state`. The chosen video stream is
// the first one of the video demuxer that is not an attached picture (cover art); the audio stream is the first audio
// stream of the audio demuxer. A file FFmpeg cannot open or read fails without a line; every other failure carries its
// "ERROR: " line. On failure `state` may hold part of the set-up.
StepResult openMedia(WorkerState& state);

// A decoder for `stream`, made and opened as openMedia opens the chosen stream's, for a new
// start that must decode as a run from there does. Null when it cannot be made or opened.
CodecContextPtr reopenDecoder(const AVStream& stream);

}  // namespace reeldeck
