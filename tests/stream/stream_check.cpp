/*
 * Checks the video a run delivers against FFmpeg's frames, of which only digests are kept. The
 * constructor decodes the file once, and expectFrom() then compares frame by frame at matching
 * indexes. Only when a digest differs is the file decoded again, to describe the difference from
 * the real bytes.
 */
#include "stream_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>

#include "reference_decode.h"

namespace reeltest {

namespace {

std::size_t digest(const std::string& bytes) { return std::hash<std::string_view>()(bytes); }

// Only FixedRate passes a frame rate on; the other timings pass 0, which leaves the pictures
// unresampled, and Fields also asks for two frames from an interlaced picture.
ReferenceVideo decodeOf(const std::string& file, const StreamFacts& facts, ReferenceTiming timing,
                        const std::string& filters) {
    return ReferenceVideo(file, facts.width, facts.height, timing == ReferenceTiming::FixedRate ? facts.frameRate : 0.0,
                          timing == ReferenceTiming::Fields, filters);
}

}  // namespace

ReferenceFrames::ReferenceFrames(const std::string& file, const StreamFacts& facts, ReferenceTiming timing,
                                 const std::string& filters)
    : file_(file), facts_(facts), timing_(timing), filters_(filters) {
    ReferenceVideo video = decodeOf(file, facts, timing, filters);
    // One frame is in memory at a time, and a digest's place in the vector is its frame index.
    for (std::string frame; video.next(frame);) digests_.push_back(digest(frame));
}

// Both ends are included, and `first` must not lie after `last`. A `last` beyond the decoded
// frames answers false.
bool ReferenceFrames::sameFrames(std::size_t first, std::size_t last) const {
    return last < digests_.size() && std::all_of(digests_.begin() + static_cast<std::ptrdiff_t>(first),
                                                 digests_.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                                                 [&](std::size_t d) { return d == digests_[first]; });
}

std::string ReferenceFrames::differenceAt(int64_t index, const std::string& actual) const {
    ReferenceVideo video = decodeOf(file_, facts_, timing_, filters_);
    std::string expected;
    // Decoding restarts at the beginning, so describing frame 40 takes 41 frames.
    for (int64_t i = 0; i <= index; ++i) video.next(expected);
    const std::string text = sameFrame(expected, actual, facts_.width, index).message();
    // Looking the frame up tells a shifted stream from a damaged picture. A repeated picture is
    // named by its lowest index.
    const auto same = std::find(digests_.begin(), digests_.end(), digest(actual));
    return text + (same == digests_.end() ? "; it is no frame of FFmpeg's"
                                          : "; it is FFmpeg's frame " + std::to_string(same - digests_.begin()));
}

int64_t ReferenceFrames::expectFrom(StreamRun& run, int64_t firstFrame) const {
    std::string actual;
    int64_t read = 0;
    // A negative start counts as 0. From frame 25 of 100 the loop reads 75; from a start past the
    // end it reads none, and only the check for an empty rest remains.
    for (auto index = static_cast<std::size_t>(std::max<int64_t>(firstFrame, 0)); index < digests_.size(); ++index) {
        if (!run.readVideo(actual, facts_.frameBytes())) {
            ADD_FAILURE() << "the video stream ended after " << read << " frames (" << actual.size()
                          << " bytes more) without frame " << index;
            return read;
        }
        if (digest(actual) != digests_[index]) {
            ADD_FAILURE() << differenceAt(static_cast<int64_t>(index), actual) << " (frame " << read
                          << " of the stream)";
            run.closeVideo();  // the worker is not left waiting to write the rest
            return read;
        }
        ++read;
    }
    // Reading on to the end finds surplus data, even part of a frame: half a frame is reported as
    // 0.5.
    const std::string rest = run.readAllVideo();
    EXPECT_EQ(rest.size(), 0u) << "the video stream holds "
                               << static_cast<double>(rest.size()) / static_cast<double>(facts_.frameBytes())
                               << " frames more than FFmpeg decodes";
    return read;
}

int64_t expectReferenceFrames(StreamRun& run, const std::string& file, const StreamFacts& facts, int64_t firstFrame,
                              ReferenceTiming timing) {
    return ReferenceFrames(file, facts, timing).expectFrom(run, firstFrame);
}

}  // namespace reeltest
