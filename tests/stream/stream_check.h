#pragma once
// Checks shared by the stream tests.

#include <cstdint>
#include <string>

#include "stream_run.h"

namespace reeltest {

// How FFmpeg's decoded pictures become the frames to compare with.
enum class ReferenceTiming {
    FixedRate,  // frame n is the picture showing at n / the reported rate (the fps filter)
    AsDecoded,  // every picture once, one after another
    Fields,     // every picture, an interlaced one twice (H.264 at its field rate)
};

// Reads the run's video pipe to its end and checks it against FFmpeg's decode of `file`:
// the stream must hold exactly the reference frames from index `firstFrame` on, each byte for
// byte. Answers how many frames it read; after a difference the pipe is closed.
int64_t expectReferenceFrames(StreamRun& run, const std::string& file, const StreamFacts& facts,
                              int64_t firstFrame, ReferenceTiming timing = ReferenceTiming::FixedRate);

}  // namespace reeltest
