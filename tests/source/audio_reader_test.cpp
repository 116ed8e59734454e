/*
 * Checks how audio readers cut the byte stream of a run into chunks and stamp them with times.
 * Each test describes the fake worker's output, opens a run on a source, and then pulls chunks
 * through readers created on that source. The pipe and the sample counter belong to the source, so
 * its readers take successive chunks of one stream, and a Seek moves them all.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "carriers.h"
#include "fake_worker.h"
#include "source/ffmpeg_audio_stream.h"
#include "source/ffmpeg_source.h"

namespace {

using reeltest::FakeMedia;

// Two channels of 16 bits make a sample frame of 4 bytes, which the byte counts in the tests rely
// on.
reel::VideoProperties audioAt(int sampleRate) {
    reel::VideoProperties p{};
    std::strcpy(p.audioFormat, "fake");
    p.audioSampleRate = sampleRate;
    p.audioChannelCount = 2;
    p.audioBitsPerSample = 16;
    return p;
}

// Checks that the chunk holds the fake's 16-bit values from `firstValue` on.
void expectValuesFrom(const reel::AudioChunk& chunk, int firstValue) {
    for (int i = 0; i < chunk.size / 2; ++i) {
        // Samples arrive low byte first: bytes 0x34, 0x12 give 0x1234. The fake's values count up
        // by one per sample, not per sample frame, and wrap after 65535.
        int value = chunk.data[2 * i] | chunk.data[2 * i + 1] << 8;
        ASSERT_EQ(value, (firstValue + i) & 0xFFFF) << "16-bit sample " << i << " of the chunk";
    }
}

TEST(AudioReader, ChunksHoldATenthOfASecondOfWholeSampleFramesAndTheLastShorterOne) {
    // At 11025 Hz a chunk is 1102 sample frames (4408 bytes). Two chunks, then 25 whole
    // sample frames and half of one more.
    FakeMedia media("audio " + std::to_string(2 * 4408 + 102));
    reel::FFMPEGSource source(media.path(), audioAt(11025), reeltest::fakeWorkerOptions());
    ASSERT_TRUE(source.OpenRun({}));
    auto reader = reel::FFMPEGAudioStream::Create(source);
    ASSERT_TRUE(reader);

    struct Expected {
        int sampleFrames;
        double time;
    } expected[] = {{1102, 0.0}, {1102, 1102 / 11025.0}, {25, 2204 / 11025.0}};
    for (int n = 0; n < 3; ++n) {
        reel::AudioChunk chunk;
        ASSERT_EQ(reader->Read(chunk), reel::ReadDelivered) << "chunk " << n;
        EXPECT_EQ(chunk.sampleFrames, expected[n].sampleFrames) << "chunk " << n;
        EXPECT_EQ(chunk.size, expected[n].sampleFrames * 4) << "chunk " << n;
        // Times follow from the sample frames delivered, not from chunk numbers: 11025 / 10 is cut
        // to 1102, so the second chunk starts at 1102 / 11025, slightly before 0.1 s.
        EXPECT_DOUBLE_EQ(chunk.time, expected[n].time) << "chunk " << n;
        // Each sample frame holds two values, so chunk 1 starts at value 2204 and chunk 2 at 4408.
        expectValuesFrom(chunk, n * 1102 * 2);
    }
    EXPECT_TRUE(reader->IsAtEnd());
    // 1102 + 1102 + 25 = 2229; the half sample frame at the end is not counted.
    EXPECT_EQ(source.sampleCounter(), 2229);
    reel::AudioChunk untouched;
    EXPECT_EQ(reader->Read(untouched), reel::ReadNothingMore);
    EXPECT_EQ(untouched.data, nullptr);
}

TEST(AudioReader, AnEndWithoutAWholeSampleFrameDeliversNothing) {
    // 4410 bytes are one full chunk of 4408 and half a sample frame.
    FakeMedia media("audio 4410");
    reel::FFMPEGSource source(media.path(), audioAt(11025), reeltest::fakeWorkerOptions());
    ASSERT_TRUE(source.OpenRun({}));
    auto reader = reel::FFMPEGAudioStream::Create(source);
    reel::AudioChunk chunk;
    ASSERT_EQ(reader->Read(chunk), reel::ReadDelivered);
    // The 2 leftover bytes keep the reader from reporting its end; only the next Read finds that
    // they make no sample frame.
    EXPECT_FALSE(reader->IsAtEnd());
    EXPECT_EQ(reader->Read(chunk), reel::ReadNothingMore);  // 2 bytes were left
    EXPECT_TRUE(reader->IsAtEnd());
}

TEST(AudioReader, ReadersOfOneSourceShareItsPipeAndItsCounterAcrossSeeks) {
    FakeMedia media("audio 48000\nhold");
    reel::FFMPEGSource source(media.path(), audioAt(44100), reeltest::fakeWorkerOptions());
    ASSERT_TRUE(source.OpenRun({}));
    auto first = reel::FFMPEGAudioStream::Create(source);
    auto second = reel::FFMPEGAudioStream::Create(source);
    reel::AudioChunk chunk;
    ASSERT_EQ(first->Read(chunk), reel::ReadDelivered);
    ASSERT_EQ(second->Read(chunk), reel::ReadDelivered);
    // The second reader continues where the first stopped: 4410 sample frames at 44100 Hz are 0.1
    // s.
    EXPECT_DOUBLE_EQ(chunk.time, 0.1);
    expectValuesFrom(chunk, 4410 * 2);

    source.Seek(3.0);
    ASSERT_EQ(first->Read(chunk), reel::ReadDelivered);
    EXPECT_EQ(chunk.sampleFrames, 4410);
    EXPECT_DOUBLE_EQ(chunk.time, 3.0);
    expectValuesFrom(chunk, 3000);  // the new run's first sample
    ASSERT_EQ(second->Read(chunk), reel::ReadDelivered);
    // The counter restarts from the seek time for both readers, so the second one's chunk follows
    // at 3.0 + 4410 / 44100.
    EXPECT_DOUBLE_EQ(chunk.time, 3.1);
}

TEST(AudioReader, AFormatWithoutWholeSampleFramesPerChunkDeliversNothing) {
    struct Case {
        // Each case brings one factor of the chunk size to zero in whole numbers: 0 channels, 4 /
        // 8 bytes per sample, 9 / 10 sample frames per chunk.
        const char* what;
        int rate, channels, bits;
    } cases[] = {{"no channels", 48000, 0, 16}, {"under 8 bits", 48000, 2, 4}, {"under 10 Hz", 9, 2, 16}};
    FakeMedia media("audio 48000\nhold");
    for (const auto& c : cases) {
        auto properties = audioAt(c.rate);
        properties.audioChannelCount = c.channels;
        properties.audioBitsPerSample = c.bits;
        reel::FFMPEGSource source(media.path(), properties, reeltest::fakeWorkerOptions());
        ASSERT_TRUE(source.OpenRun({}));
        auto reader = reel::FFMPEGAudioStream::Create(source);
        ASSERT_TRUE(reader) << c.what;
        // The end is reported although the run has audio to give; otherwise a caller reading until
        // IsAtEnd() would loop forever on empty reads.
        EXPECT_TRUE(reader->IsAtEnd()) << c.what;
        reel::AudioChunk chunk;
        EXPECT_EQ(reader->Read(chunk), reel::ReadNothingMore) << c.what;
    }
}

}  // namespace
