#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "carriers.h"
#include "fake_worker.h"
#include "source/ffmpeg_source.h"

namespace {

using reeltest::FakeMedia;
using reeltest::hasNoChildren;
using reeltest::pipeSocketsOf;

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

// The value of option `option` in `arguments`; empty when it is not there.
std::string optionValue(const std::vector<std::string>& arguments, const std::string& option) {
    const auto at = std::find(arguments.begin(), arguments.end(), option);
    return at != arguments.end() && at + 1 != arguments.end() ? *(at + 1) : std::string();
}

class MediaSourceRuns : public testing::TestWithParam<reeltest::Carrier> {};

// A seek sets the counters; the read after it starts the run it needs, at the seek's positions.
// A run that cannot start ends the reads, and a later seek tries again.
TEST_P(MediaSourceRuns, SeekSetsTheCountersAndTheNextReadStartsTheRunItNeeds) {
    FakeMedia media("frames 3\nrate 29.97\nhold");
    auto properties = propertiesWith("fake", "fake");
    properties.videoFrameRate = 29.97f;
    properties.audioSampleRate = 11025;
    auto source =
        std::make_unique<reel::FFMPEGSource>(media.path(), properties, reeltest::fakeWorkerOptions(GetParam()));
    ASSERT_TRUE(source->OpenRun({}));
    EXPECT_EQ(source->frameCounter(), 0);
    EXPECT_EQ(source->sampleCounter(), 0);

    source->Seek(10.0);
    EXPECT_EQ(source->frameCounter(), 300);
    EXPECT_EQ(source->sampleCounter(), 110250);
    reel::FFMPEGSource::PlacedFrame frame = source->takeVideoFrame();
    ASSERT_TRUE(frame.data);
    EXPECT_EQ(frame.data[3], 10) << "the frame of a run from 10 s";
    EXPECT_EQ(frame.position, 300);
    EXPECT_EQ(source->frameCounter(), 301);
    // The worker is told the positions counted here rather than counting them again: the run
    // starts at the seek's frame and sample frame, so that the sound read next comes from it
    // too.
    EXPECT_EQ(optionValue(media.workerArguments(), "-f"), "300,110250");

    // The file is gone: a seek back needs a run, which cannot start; the reads end.
    media.remove();
    source->Seek(0.5);
    EXPECT_EQ(source->frameCounter(), 15);  // 14.985 rounds up
    EXPECT_EQ(source->sampleCounter(), 5513);
    EXPECT_FALSE(source->takeVideoFrame().data);
    EXPECT_EQ(source->frameCounter(), 15);
    EXPECT_EQ(pipeSocketsOf(getpid()), 0) << "no run";
    EXPECT_TRUE(hasNoChildren());
    std::uint8_t chunk[64];
    int count = -1;
    std::int64_t position = -1;
    EXPECT_EQ(source->readAudio(chunk, sizeof chunk, count, position), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(position, 5513);
    EXPECT_EQ(source->sampleCounter(), 5513);

    media.write("frames 3\nrate 29.97\nhold");
    source->Seek(1.0);
    EXPECT_EQ(source->frameCounter(), 30);
    frame = source->takeVideoFrame();
    ASSERT_TRUE(frame.data);
    EXPECT_EQ(frame.data[3], 1);
    EXPECT_EQ(frame.position, 30);
    EXPECT_EQ(pipeSocketsOf(getpid()), 2) << "the run's two pipes";

    // A failed run leaves the counters alone.
    media.remove();
    EXPECT_FALSE(source->OpenRun({60, 22050}));
    EXPECT_EQ(source->frameCounter(), 31);

    media.write("frames 3\nrate 29.97\nhold");
    source->Seek(1.0);
    ASSERT_TRUE(source->takeVideoFrame().data);
    source.reset();  // destruction ends the run
    EXPECT_TRUE(hasNoChildren());
}

// The restart points that workers found false go, each once and in order, to every later
// worker of the source.
TEST(MediaSource, FalseRestartPointsThatAWorkerFoundGoToTheLaterRuns) {
    FakeMedia media("frames 3\nfalse 900 300 900\nhold");
    auto source = std::make_unique<reel::FFMPEGSource>(media.path(), propertiesWith("fake", "fake"),
                                                       reeltest::fakeWorkerOptions());
    ASSERT_TRUE(source->OpenRun({}));
    ASSERT_TRUE(source->takeVideoFrame().data);
    EXPECT_EQ(optionValue(media.workerArguments(), "-k"), "");

    media.write("frames 3\nfalse 600\nhold");
    source->Seek(10.0);
    const std::uint8_t* frame = source->takeVideoFrame().data;
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame[3], 10) << "the frame of the run from 10 s";
    EXPECT_EQ(optionValue(media.workerArguments(), "-k"), "300,900");

    source->Seek(1.0);
    ASSERT_TRUE(source->takeVideoFrame().data);
    EXPECT_EQ(optionValue(media.workerArguments(), "-k"), "300,600,900");
}

// A worker that delivers nothing for the stall limit is ended with its run: the read that
// waited answers the end, the other stream's read answers it at once, and a seek serves again.
TEST_P(MediaSourceRuns, AStalledWorkerIsEndedWithItsRunAfterTheLimit) {
    reeltest::Setting stall("REEL_STALL_SECONDS", "0.3");
    FakeMedia media("frames 1\naudio 400\nhold");
    reel::FFMPEGSource source(media.path(), propertiesWith("fake", "fake"), reeltest::fakeWorkerOptions(GetParam()));
    ASSERT_TRUE(source.OpenRun({}));
    reel::MediaStream video = source.CreateStream(0);
    reel::MediaStream audio = source.CreateStream(1);
    ASSERT_TRUE(video.video && audio.audio);

    reel::VideoFrame frame;
    ASSERT_EQ(video.video->Read(frame), reel::ReadDelivered);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(video.video->Read(frame), reel::ReadNothingMore);
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, std::chrono::milliseconds(290));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(pipeSocketsOf(getpid()), 0) << "the run ended";
    EXPECT_TRUE(hasNoChildren()) << "its worker was killed and reaped";
    reel::AudioChunk chunk;
    EXPECT_EQ(audio.audio->Read(chunk), reel::ReadNothingMore);
    destroy(video);
    destroy(audio);

    source.Seek(1.0);
    reel::MediaStream fresh = source.CreateStream(0);
    ASSERT_EQ(fresh.video->Read(frame), reel::ReadDelivered);
    EXPECT_DOUBLE_EQ(frame.time, 1.0);
    destroy(fresh);
}

REEL_WITH_EACH_CARRIER(MediaSourceRuns);

}  // namespace
