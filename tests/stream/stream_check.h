#pragma once
// Checks shared by the stream tests.

#include <cstdint>
#include <string>
#include <vector>

#include "stream_run.h"

namespace reeltest {

// How FFmpeg's decoded pictures become the frames to compare with.
enum class ReferenceTiming {
    FixedRate,  // frame n is the picture showing at n / the reported rate (the fps filter)
    AsDecoded,  // every picture once, one after another
    Fields,     // every picture, an interlaced one twice (H.264 at its field rate)
};

// FFmpeg's frames of a file, decoded once and kept as digests, so that several runs of the
// worker can be checked against one decode. A frame that differs is told in full by decoding
// the file again up to it.
class ReferenceFrames {
public:
    // `filters`: as ReferenceVideo takes them.
    ReferenceFrames(const std::string& file, const StreamFacts& facts,
                    ReferenceTiming timing = ReferenceTiming::FixedRate, const std::string& filters = std::string());

    // Reads the run's video pipe to its end and checks that it holds exactly the reference
    // frames from index `firstFrame` on, each byte for byte. Answers how many frames it read;
    // after a difference the pipe is closed.
    int64_t expectFrom(StreamRun& run, int64_t firstFrame) const;

    std::size_t count() const { return digests_.size(); }
    // Whether frames `first` to `last` are all the same picture.
    bool sameFrames(std::size_t first, std::size_t last) const;

private:
    std::string differenceAt(int64_t index, const std::string& actual) const;

    std::string file_;
    StreamFacts facts_;
    ReferenceTiming timing_;
    std::string filters_;
    std::vector<std::size_t> digests_;
};

// ReferenceFrames(file, facts, timing).expectFrom(run, firstFrame), for a file checked once.
int64_t expectReferenceFrames(StreamRun& run, const std::string& file, const StreamFacts& facts, int64_t firstFrame,
                              ReferenceTiming timing = ReferenceTiming::FixedRate);

}  // namespace reeltest
