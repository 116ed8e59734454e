#pragma once
// Checks shared by the stream tests.

#include <cstdint>
#include <string>

#include "stream_run.h"

namespace streamtest {

// Reads the run's video pipe to its end and checks it against FFmpeg's decode of `file`:
// the stream must hold exactly the reference frames from index `firstFrame` on, each byte for
// byte. Answers how many frames it read; after a difference the pipe is closed. `fieldRate`:
// the file is interlaced H.264 at its field rate, whose pictures give two frames each.
int64_t expectReferenceFrames(StreamRun& run, const std::string& file, const StreamFacts& facts,
                              int64_t firstFrame, bool fieldRate);

}  // namespace streamtest
