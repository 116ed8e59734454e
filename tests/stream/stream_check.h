#pragma once
// Checks shared by the stream tests.

#include <cstdint>
#include <string>

#include "stream_run.h"

namespace streamtest {

// Reads the run's video pipe to its end and checks it against FFmpeg's decode of `file`:
// the stream must hold exactly the reference frames from index `firstFrame` on, each byte for
// byte. Answers how many frames it read. After a difference the pipe is closed. `fieldRate`: interlaced pictures give two frames.
int64_t expectReferenceFrames(StreamRun& run, const std::string& file, const StreamFacts& facts,
                              int64_t firstFrame, bool fieldRate);

}  // namespace streamtest
