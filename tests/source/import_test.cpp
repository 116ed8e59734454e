// A host imports whole files through the real reelport and reeldeck; everything delivered
// is compared with FFmpeg's own decode.

#include <gtest/gtest.h>

#include "import_session.h"
#include "reference_decode.h"
#include "test_support.h"

namespace {

using reeltest::fixturePath;

// A test here opens a fixture with readers for the listed stream indexes, may check what the
// session reports about the source and its formats, and then reads the streams until nothing more
// comes. What arrives is compared with a reference made from the same file, and the number of
// video frames with a count fixed in the test. The session is asserted before anything else,
// because the lines after it dereference it.
TEST(Import, VideoAndAudioToTheEnd) {
    std::string file = fixturePath("h264_aac.mp4");
    auto session = reeltest::openImport(file, {0, 1});
    ASSERT_TRUE(session);

    auto info = session->getSourceInfo();
    ASSERT_TRUE(info.ok());
    EXPECT_TRUE(info.info.valid);
    EXPECT_NEAR(info.info.duration, 4.0, 0.1);
    reeltest::expectStreamTypes(*session, {reel::StreamTypeVideo, reel::StreamTypeAudio});

    auto video = session->getVideoFormat(0);
    ASSERT_TRUE(video.ok());
    EXPECT_TRUE(video.format.valid);
    EXPECT_EQ(video.format.width, 320);
    EXPECT_EQ(video.format.height, 240);
    EXPECT_EQ(video.format.bitsPerPixel, 32);
    EXPECT_EQ(video.format.frameRate, 25.0);
    EXPECT_EQ(video.format.frameDuration, 0.04);
    reeltest::expectAudioFormat(*session, 1, 48000, 2, 16);

    // The geometry gives the delivered width and height, then those of the decoded frame, then the
    // rate. Four seconds at 25 frames a second make the 100 frames.
    EXPECT_EQ(reeltest::expectVideoToTheEnd(*session, 0, reeltest::referenceVideo(file), {320, 240, 320, 240, 25.0}),
              100);
    reeltest::expectAudioToTheEnd(*session, {1}, reeltest::referencePcm(file, 48000), 48000);
}

// Through the frame ring, as reelport reads frames: pictures converted by their own tags, and
// tone-mapped with the chain the README documents.
TEST(Import, ColoursAsFFmpegConvertsThem) {
    struct Case {
        const char* file;
        const char* filters;
        reeltest::PictureGeometry geometry;
        int frames;
    };
    const Case cases[] = {
        {"colour_bt709_pc_355x200.mp4", "", {355, 200, 355, 200, 25.0}, 25},
        {"colour_changing.ts", "", {320, 240, 320, 240, 25.0}, 30},
        {"colour_pq.mp4", reeltest::kToneMapChain, {320, 180, 320, 180, 25.0}, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = fixturePath(c.file);
        auto session = reeltest::openImport(file, {0});
        // A failure here leaves the whole test, so the cases after it do not run.
        ASSERT_TRUE(session);
        EXPECT_EQ(reeltest::expectVideoToTheEnd(*session, 0, reeltest::referenceVideo(file, c.filters), c.geometry),
                  c.frames);
    }
}

TEST(Import, AudioOnlyServesBothIndexesFromOnePipe) {
    std::string file = fixturePath("audio_mono_11025.wav");
    auto session = reeltest::openImport(file, {0, 1});
    ASSERT_TRUE(session);
    reeltest::expectStreamTypes(*session, {reel::StreamTypeAudio});
    // With no video in the source, index 0 is served as sound just like index 1, and asking either
    // for a video format is refused.
    for (int index : {0, 1}) {
        reeltest::expectAudioFormat(*session, index, 11025, 2, 16);
        EXPECT_EQ(session->getVideoFormat(index).status, reel::kStatusRefused) << "index " << index << " is audio";
    }
    // 1102 sample frames a chunk, taken in turns by the two readers of the one pipe.
    reeltest::expectAudioToTheEnd(*session, {0, 1}, reeltest::referencePcm(file, 11025), 11025);
}

TEST(Import, VideoOnlyHasAnAudioReaderAtItsEndFromTheStart) {
    std::string file = fixturePath("video_only.mp4");
    auto session = reeltest::openImport(file, {0, 1});
    ASSERT_TRUE(session);
    reeltest::expectStreamTypes(*session, {reel::StreamTypeVideo});

    // This is asked before any read, so the end cannot come from having used up the sound.
    EXPECT_EQ(session->audioIsAtEnd(1).atEnd, 1u);
    reeltest::expectAudioFormat(*session, 1, 0, 0, 0);
    // The call itself succeeds; that there is no sound shows only in readStatus.
    auto chunk = session->readAudio(1);
    ASSERT_TRUE(chunk.ok());
    EXPECT_EQ(chunk.readStatus, reel::ReadNothingMore);

    EXPECT_EQ(reeltest::expectVideoToTheEnd(*session, 0, reeltest::referenceVideo(file), {320, 240, 320, 240, 25.0}),
              75);
}

TEST(Import, QuickTimeTrackSizeCutsTheTopLeftOfEachFrame) {
    // H.263 frames of 352 x 288 in a track whose header says 320 x 240.
    std::string file = fixturePath("h263.mov");
    auto session = reeltest::openImport(file, {0});
    ASSERT_TRUE(session);
    auto format = session->getVideoFormat(0);
    ASSERT_TRUE(format.ok());
    EXPECT_EQ(format.format.width, 320);
    EXPECT_EQ(format.format.height, 240);
    // The reference frames are 352 x 288, so the comparison leaves out 32 columns on the right and
    // 48 rows at the bottom.
    EXPECT_EQ(reeltest::expectVideoToTheEnd(*session, 0, reeltest::referenceVideo(file), {320, 240, 352, 288, 25.0}),
              50);
}

}  // namespace
