// Seeks into files whose index marks pictures as key frames that are none, and into a file
// with a damaged picture, through the real reelport and reeldeck: every frame from the seek
// to the end is the frame of the decode from the start on the fixed timeline.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_session.h"
#include "reference_decode.h"
#include "test_support.h"

namespace {

constexpr double kRate = 25.0;

// The decode from the start placed on the fixed timeline, frames back to back.
std::string referenceOnTimeline(const std::string& file, int width, int height) {
    reeltest::ReferenceVideo reference(file, width, height, kRate, false);
    std::string frames;
    for (std::string frame; reference.next(frame);) frames += frame;
    return frames;
}

// Seeks to each of `frames` in turn, with a new reader as a host makes after a seek, and
// reads from there to the end.
void expectEveryFrameAfterEachSeek(const char* name, const std::vector<int>& frames) {
    SCOPED_TRACE(name);
    // Without a cache, each seek back is served by a new run.
    reeltest::Setting noCache("REEL_CACHE_MB", "0");
    const std::string file = reeltest::fixturePath(name);
    const std::string reference = referenceOnTimeline(file, 320, 240);
    auto session = reeltest::openImport(file, {0});
    ASSERT_TRUE(session);
    for (int frame : frames) {
        SCOPED_TRACE("seek to frame " + std::to_string(frame));
        ASSERT_TRUE(session->seek(frame / kRate).ok());
        ASSERT_TRUE(session->createStream(0).ok());
        reeltest::expectVideoToTheEnd(*session, 0, reference, {320, 240, 320, 240, kRate}, frame);
    }
}

// Real key frames at 0, 60 and 120; the index also marks 25, 50, 75, 100 and 125. Seeks that
// land on one false mark, on two in a row, on marks found false by an earlier seek of the
// source, and just after a real key frame.
TEST(SureSeek, WhereTheIndexMarksPicturesThatAreNoKeyFramesEveryFrameIsTheDecodeFromTheStart) {
    const std::vector<int> frames = {140, 112, 80, 57, 53, 62};
    for (const char* name : {"false_keys.avi", "false_keys.mp4", "false_keys.mkv"}) {
        expectEveryFrameAfterEachSeek(name, frames);
    }
}

// Key frames come every 25 pictures. Picture 87 is damaged: a seek after it in its group, one
// before it, one in the next group; then one picture in every group, so that every earlier
// restart point shows damage too. The damage shows exactly as in the decode from the start.
TEST(SureSeek, DamagedPicturesGiveTheFramesOfTheDecodeFromTheStart) {
    expectEveryFrameAfterEachSeek("damaged_picture.avi", {90, 80, 110, 87});
    expectEveryFrameAfterEachSeek("damaged_groups.avi", {140, 90});
}

}  // namespace
