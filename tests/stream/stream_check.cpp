#include "stream_check.h"

#include <gtest/gtest.h>

#include "reference_decode.h"

namespace reeltest {

int64_t expectReferenceFrames(StreamRun& run, const std::string& file, const StreamFacts& facts,
                              int64_t firstFrame, ReferenceTiming timing) {
    ReferenceVideo reference(file, facts.width, facts.height,
                             timing == ReferenceTiming::FixedRate ? facts.frameRate : 0.0,
                             timing == ReferenceTiming::Fields);
    std::string expected;
    std::string actual;
    int64_t index = 0;
    while (index < firstFrame && reference.next(expected)) ++index;
    int64_t read = 0;
    while (reference.next(expected)) {
        if (!run.readVideo(actual, facts.frameBytes())) {
            ADD_FAILURE() << "the video stream ended after " << read << " frames (" << actual.size()
                          << " bytes more) without frame " << index;
            return read;
        }
        if (!sameFrame(expected, actual, facts.width, index)) {
            ADD_FAILURE() << sameFrame(expected, actual, facts.width, index).message() << " (frame " << read
                          << " of the stream)";
            run.closeVideo();  // the worker is not left waiting to write the rest
            return read;
        }
        ++index;
        ++read;
    }
    const std::string rest = run.readAllVideo();
    EXPECT_EQ(rest.size(), 0u) << "the video stream holds " << static_cast<double>(rest.size()) / static_cast<double>(facts.frameBytes())
                               << " frames more than FFmpeg decodes after frame " << index;
    return read;
}

}  // namespace reeltest
