#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "fake_worker.h"
#include "source/ffmpeg_source.h"

namespace {

using reeltest::FakeMedia;
using reeltest::hasNoChildren;

reel::VideoProperties propertiesWith(const char* videoFormat, const char* audioFormat) {
    reel::VideoProperties p{};
    std::strcpy(p.videoFormat, videoFormat);
    std::strcpy(p.audioFormat, audioFormat);
    p.duration = 4.5f;
    p.videoFrameRate = 25.0f;
    p.videoWidth = p.videoWidthNative = 4;
    p.videoHeight = p.videoHeightNative = 2;
    if (*audioFormat) {
        p.audioSampleRate = 48000;
        p.audioChannelCount = 2;
        p.audioBitsPerSample = 16;
    }
    return p;
}

// Destroys a reader of either kind.
void destroy(reel::MediaStream stream) {
    delete stream.video;
    delete stream.audio;
}

TEST(MediaSource, PositionsRoundToTheNearestUnitWithHalvesUp) {
    struct Case {
        double rate, seconds;
        std::uint32_t position;
    } cases[] = {
        {25.0, 0.0, 0},
        {25.0, 0.5, 13},  // 12.5 rounds up
        {25.0, 0.08, 2},
        {static_cast<double>(29.97f), 10.0, 300},  // the float 29.9699993...
        {44100.0, 0.5, 22050},
        {11025.0, 0.5, 5513},  // 5512.5 rounds up
        {48000.0, 10.0, 480000},
        {25.0, -3.0, 0},  // before the start: the worker starts at 0
        {25.0, std::nan(""), 0},
        {25.0, std::numeric_limits<double>::infinity(), 0},
        {48000.0, 89478.5, static_cast<std::uint32_t>(4294968000ull % 4294967296ull)},  // low 32 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(reel::PositionAt(c.rate, c.seconds), c.position) << c.rate << " x " << c.seconds;
}

TEST(MediaSource, StreamTypesAndReaderKindsFollowTheProbedFormats) {
    struct Case {
        const char *video, *audio;
        std::vector<std::int32_t> types;
        bool index0IsVideo;
    } cases[] = {
        {"h264", "aac", {reel::StreamTypeVideo, reel::StreamTypeAudio}, true},
        {"", "pcm_s16le", {reel::StreamTypeAudio}, false},
        {"h264", "", {reel::StreamTypeVideo}, true},
        {"", "", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("video '") + c.video + "' audio '" + c.audio + "'");
        reel::FFMPEGSource source("unused", propertiesWith(c.video, c.audio));
        std::int32_t types[reel::kMaxStreams] = {77, 77, 77};
        std::int32_t count = -1;
        source.GetStreamTypes(0, types, count);
        ASSERT_EQ(count, static_cast<std::int32_t>(c.types.size()));
        for (std::size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ(types[i], c.types[i]);
        EXPECT_EQ(types[c.types.size()], 77);

        reel::MediaStream first = source.CreateStream(0);
        EXPECT_EQ(first.video != nullptr, c.index0IsVideo);
        EXPECT_EQ(first.audio != nullptr, !c.index0IsVideo);
        reel::MediaStream second = source.CreateStream(1);
        ASSERT_TRUE(second.audio);
        EXPECT_FALSE(second.video);
        // Without audio the reader is at its end from the start, its format valid with zeros.
        bool hasAudio = *c.audio != '\0';
        EXPECT_EQ(second.audio->IsAtEnd(), !hasAudio);
        reel::AudioFormat format = second.audio->GetFormat();
        EXPECT_TRUE(format.valid);
        EXPECT_EQ(format.sampleRate, hasAudio ? 48000 : 0);
        EXPECT_EQ(format.channels, hasAudio ? 2 : 0);
        EXPECT_EQ(format.bitsPerSample, hasAudio ? 16 : 0);
        if (!hasAudio) {
            reel::AudioChunk chunk;
            EXPECT_EQ(second.audio->Read(chunk), reel::ReadNothingMore);
            EXPECT_EQ(chunk.data, nullptr);
        }
        for (std::int32_t outside : {2, -1}) {
            const reel::MediaStream none = source.CreateStream(outside);
            EXPECT_TRUE(!none.video && !none.audio) << "index " << outside;
        }
        destroy(first);
        destroy(second);

        reel::SourceInfo info = source.GetInfo();
        EXPECT_TRUE(info.valid);
        EXPECT_EQ(info.duration, 4.5);
        reel::EntryList list;
        source.GetEntryList(list);
        EXPECT_EQ(list.count, 0);
    }
}

TEST(MediaSource, SeekSetsTheCountersAndStartsANewRunEvenAfterAFailedOne) {
    FakeMedia media("frames 3\nhold");
    auto properties = propertiesWith("fake", "fake");
    properties.videoFrameRate = 29.97f;
    properties.audioSampleRate = 11025;
    auto source = std::make_unique<reel::FFMPEGSource>(media.path(), properties);
    ASSERT_TRUE(source->OpenRun(0.0));
    EXPECT_EQ(source->frameCounter(), 0u);
    EXPECT_EQ(source->sampleCounter(), 0u);

    source->Seek(10.0);
    EXPECT_NE(source->videoPipe(), -1);
    EXPECT_EQ(source->frameCounter(), 300u);
    EXPECT_EQ(source->sampleCounter(), 110250u);

    // The file is gone: the source stays, without a run, with the counters set.
    media.remove();
    source->Seek(0.5);
    EXPECT_EQ(source->videoPipe(), -1);
    EXPECT_EQ(source->audioPipe(), -1);
    EXPECT_EQ(source->frameCounter(), 15u);  // 14.985 rounds up
    EXPECT_EQ(source->sampleCounter(), 5513u);
    EXPECT_TRUE(hasNoChildren());

    media.write("frames 3\nhold");
    source->Seek(1.0);
    EXPECT_NE(source->videoPipe(), -1);
    EXPECT_NE(source->audioPipe(), -1);
    EXPECT_EQ(source->frameCounter(), 30u);

    // A failed first run leaves the counters alone.
    media.remove();
    EXPECT_FALSE(source->OpenRun(2.0));
    EXPECT_EQ(source->frameCounter(), 30u);

    media.write("frames 3\nhold");
    source->Seek(1.0);
    source.reset();  // destruction ends the run
    EXPECT_TRUE(hasNoChildren());
}

}  // namespace
