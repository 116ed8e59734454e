/*
 * Runs a scripted fake worker through FFMPEGSource and FFMPEGVideoStream and checks each delivered
 * record: its cut, its flip, its time stamp and where the stream ends. The parameterised tests
 * write a script with FakeMedia, open a run on a source with hand-made properties and then create
 * readers, which share that source's run and frame counter. The expected pixel holds its own
 * column, row, picture number and start second, so one comparison catches a wrong crop, a wrong
 * order or a wrong run. The format test opens no run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "carriers.h"
#include "fake_worker.h"
#include "source/ffmpeg_source.h"
#include "source/ffmpeg_video_stream.h"

namespace {

using reeltest::FakeMedia;

class VideoReader : public testing::TestWithParam<reeltest::Carrier> {};

// A worker frame of 176 x 144 whose visible picture is 128 x 96 at (16, 8).
reel::VideoProperties croppedVideo() {
    reel::VideoProperties p{};
    std::strcpy(p.videoFormat, "fake");
    p.videoFrameRate = 25.0f;
    p.videoWidthNative = 176;
    p.videoHeightNative = 144;
    p.videoWidth = 128;
    p.videoHeight = 96;
    // Crops and visible size add up to the worker frame: 16 + 128 + 32 = 176 across and 8 + 96 +
    // 40 = 144 down. Both stay below 256, so a column or row number fits the single byte that the
    // pattern gives it.
    p.videoCropLeft = 16;
    p.videoCropTop = 8;
    p.videoCropRight = 32;
    p.videoCropBottom = 40;
    return p;
}

// Checks that `frame` is worker frame k (the fake's pattern) cut to the visible picture and
// turned bottom-up, its rows where the record says; names the first pixel that differs.
void expectCutAndFlipped(const reel::VideoFrame& frame, const reel::VideoProperties& p, int k, int wholeSeconds) {
    // A failed ASSERT leaves only this helper, not the calling test, but it does keep the loops
    // below from reading pixels of a record with the wrong size.
    ASSERT_EQ(frame.size, p.videoWidth * p.videoHeight * 4);
    ASSERT_EQ(frame.rowBytes, p.videoWidth * 4);
    for (int row = 0; row < p.videoHeight; ++row) {
        for (int x = 0; x < p.videoWidth; ++x) {
            const std::uint8_t* bgra = frame.data + row * frame.rowStride + x * 4;
            int nativeX = p.videoCropLeft + x;
            int nativeY = p.videoCropTop + p.videoHeight - 1 - row;
            ASSERT_TRUE(bgra[0] == nativeX && bgra[1] == nativeY && bgra[2] == k && bgra[3] == wholeSeconds)
                << "frame " << k << ", delivered row " << row << " column " << x << ": got (" << int(bgra[0]) << ","
                << int(bgra[1]) << "," << int(bgra[2]) << "," << int(bgra[3]) << "), want (" << nativeX << ","
                << nativeY << "," << k << "," << wholeSeconds << ")";
        }
    }
}

TEST_P(VideoReader, DeliversEachWholeFrameCutFlippedAndStampedThenTheEnd) {
    // Three frames and part of a fourth, which is dropped.
    FakeMedia media("frame 176 144\nframes 3\nvideotail 100");
    auto properties = croppedVideo();
    reel::FFMPEGSource source(media.path(), properties, reeltest::fakeWorkerOptions(GetParam()));
    ASSERT_TRUE(source.OpenRun({}));
    auto reader = reel::FFMPEGVideoStream::Create(source);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->IsAtEnd());

    for (int k = 0; k < 3; ++k) {
        reel::VideoFrame frame;
        ASSERT_EQ(reader->Read(frame), reel::ReadDelivered) << "frame " << k;
        EXPECT_DOUBLE_EQ(frame.time, k / 25.0);
        expectCutAndFlipped(frame, properties, k, 0);
    }
    // The partial fourth frame must not be counted either.
    EXPECT_EQ(source.frameCounter(), 3);
    reel::VideoFrame untouched;
    EXPECT_EQ(reader->Read(untouched), reel::ReadNothingMore);
    EXPECT_EQ(untouched.data, nullptr);
    EXPECT_TRUE(reader->IsAtEnd());

    // At its end it stays there, also across a seek; a new reader reads the new run.
    source.Seek(2.0);
    EXPECT_EQ(reader->Read(untouched), reel::ReadNothingMore);
    auto after = reel::FFMPEGVideoStream::Create(source);
    reel::VideoFrame frame;
    ASSERT_EQ(after->Read(frame), reel::ReadDelivered);
    EXPECT_DOUBLE_EQ(frame.time, 2.0);
    // Picture numbers begin again at 0 in the new run, so only the 2 in the fourth byte tells this
    // picture from the first one of the old run.
    expectCutAndFlipped(frame, properties, 0, 2);
}

TEST_P(VideoReader, SeekMovesAReaderToTheNewRunAndItsStamps) {
    FakeMedia media("frame 176 144\nframes 5\nrate 29.97\nhold");
    auto properties = croppedVideo();
    properties.videoFrameRate = 29.97f;
    reel::FFMPEGSource source(media.path(), properties, reeltest::fakeWorkerOptions(GetParam()));
    ASSERT_TRUE(source.OpenRun({}));
    auto first = reel::FFMPEGVideoStream::Create(source);
    auto second = reel::FFMPEGVideoStream::Create(source);
    reel::VideoFrame frame;
    ASSERT_EQ(first->Read(frame), reel::ReadDelivered);

    source.Seek(10.0);
    // Readers of one source share its run and its counter.
    ASSERT_EQ(second->Read(frame), reel::ReadDelivered);
    // 10.0 s * 29.97 is 299.7, which lands on frame 300, so the stamp is about 10.01 s and not the
    // 10.0 asked for. The rate is a float in the properties; the exact comparison holds only if
    // the same widened float is the divisor here.
    EXPECT_EQ(frame.time, 300 / static_cast<double>(29.97f));
    expectCutAndFlipped(frame, properties, 0, 10);
    ASSERT_EQ(first->Read(frame), reel::ReadDelivered);
    EXPECT_EQ(frame.time, 301 / static_cast<double>(29.97f));
    // The other reader already took picture 0 of this run, so this one gets picture 1.
    expectCutAndFlipped(frame, properties, 1, 10);

    // A seek whose run does not start ends the readers at their next read.
    media.remove();
    source.Seek(1.0);
    EXPECT_EQ(first->Read(frame), reel::ReadNothingMore);
    EXPECT_TRUE(first->IsAtEnd());
}

TEST_P(VideoReader, APictureOutsideTheWorkerFrameDeliversNothing) {
    // Each case spoils properties that are otherwise good. The crops go one pixel too far: 49 +
    // 128 = 177 of 176 columns, 49 + 96 = 145 of 144 rows. At four bytes a pixel, 40000 x 40000
    // needs 6.4 billion bytes, more than 32 bits can count.
    struct Case {
        const char* what;
        void (*spoil)(reel::VideoProperties&);
    } cases[] = {
        {"crop past the right edge", [](reel::VideoProperties& p) { p.videoCropLeft = 49; }},
        {"crop past the bottom", [](reel::VideoProperties& p) { p.videoCropTop = 49; }},
        {"negative crop", [](reel::VideoProperties& p) { p.videoCropLeft = -1; }},
        {"no worker frame", [](reel::VideoProperties& p) { p.videoWidthNative = 0; }},
        {"frame beyond 2 GB", [](reel::VideoProperties& p) { p.videoWidthNative = p.videoHeightNative = 40000; }},
    };
    FakeMedia media("frame 176 144\nframes 2\nhold");
    for (const auto& c : cases) {
        auto properties = croppedVideo();
        c.spoil(properties);
        reel::FFMPEGSource source(media.path(), properties, reeltest::fakeWorkerOptions(GetParam()));
        ASSERT_TRUE(source.OpenRun({}));
        auto reader = reel::FFMPEGVideoStream::Create(source);
        ASSERT_TRUE(reader) << c.what;
        // Creation still succeeds; the reader is simply at its end from the outset, and the
        // counter at 0 shows that no picture was taken from the run.
        EXPECT_TRUE(reader->IsAtEnd()) << c.what;
        reel::VideoFrame frame;
        EXPECT_EQ(reader->Read(frame), reel::ReadNothingMore) << c.what;
        EXPECT_EQ(source.frameCounter(), 0) << c.what;
    }
}

TEST(VideoReaderFormat, ComesFromTheProbedProperties) {
    auto properties = croppedVideo();
    properties.videoAspectRatioX = 16;
    properties.videoAspectRatioY = 9;
    reel::FFMPEGSource source("unused", properties);
    reel::VideoFormat format = reel::FFMPEGVideoStream::Create(source)->GetFormat();
    EXPECT_TRUE(format.valid);
    EXPECT_EQ(format.width, 128);
    EXPECT_EQ(format.height, 96);
    EXPECT_EQ(format.bitsPerPixel, 32);
    EXPECT_EQ(format.frameRate, 25.0);
    // One frame at 25 per second lasts 1 / 25 = 0.04 s.
    EXPECT_EQ(format.frameDuration, 0.04);
    EXPECT_TRUE(format.formatFlag);
    EXPECT_EQ(format.aspectX, 16);
    EXPECT_EQ(format.aspectY, 9);
    EXPECT_EQ(format.formatCode, 6);
}

REEL_WITH_EACH_CARRIER(VideoReader);

}  // namespace
