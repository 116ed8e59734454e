// Stream mode's edges: field-rate H.264, large pictures, pipes that are missing, discarded or
// closed early by the reader, and damaged input.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "reference_decode.h"
#include "stream_check.h"
#include "stream_run.h"
#include "test_support.h"

namespace {

using namespace reeltest;
using reeltest::fixturePath;

// The interlaced H.264 fixture in Matroska with a default frame duration of 20 ms, so that
// the container reports the field rate (50) and the worker delivers one frame per field. No
// sound: the fixture's starts 21 ms before the pictures, which would put the first picture a
// field early too.
std::string fieldRateH264(const reeltest::TempDir& folder) {
    const std::string mkv = folder.file("at25.mkv");
    const reeltest::RunResult copied = reeltest::runProgram(
        {REEL_FFMPEG, "-nostdin", "-v", "error", "-i", fixturePath("h264_interlaced.ts"), "-an", "-c", "copy", mkv});
    EXPECT_EQ(copied.exitCode, 0);
    std::string bytes = reeltest::readFile(mkv);
    // DefaultDuration (element 23 E3 83, 4 bytes): 40000000 ns becomes 20000000 ns.
    const std::string frameDuration("\x23\xE3\x83\x84\x02\x62\x5A\x00", 8);
    const std::string fieldDuration("\x23\xE3\x83\x84\x01\x31\x2D\x00", 8);
    const std::size_t at = bytes.find(frameDuration);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) bytes.replace(at, frameDuration.size(), fieldDuration);
    const std::string patched = folder.file("at50.mkv");
    reeltest::writeFile(patched, bytes);
    return patched;
}

TEST(FieldRate, InterlacedH264AtItsFieldRateGivesAFrameForEachField) {
    reeltest::TempDir folder;
    const std::string file = fieldRateH264(folder);
    const StreamFacts facts = reportedFacts(file);
    ASSERT_EQ(facts.frameRate, 50.0);

    StreamRun run(StreamRequest{file});
    ASSERT_TRUE(run.connected());
    // 50 pictures, two fields each.
    EXPECT_EQ(expectReferenceFrames(run, file, facts, 0, ReferenceTiming::Fields), 100);
    EXPECT_EQ(run.exitCode(), 0);
}

TEST(FieldRate, AStartOnTheSecondFieldOfAPictureBeginsWithThatField) {
    reeltest::TempDir folder;
    const std::string file = fieldRateH264(folder);
    const StreamFacts facts = reportedFacts(file);

    StreamRun run(StreamRequest{file, 0.5});  // frame 25: the second field of picture 12
    ASSERT_TRUE(run.connected());
    EXPECT_EQ(expectReferenceFrames(run, file, facts, 25, ReferenceTiming::Fields), 75);
    EXPECT_EQ(run.exitCode(), 0);
}

TEST(LargePictures, A1088RowPictureComesOut1080RowsHighAndNarrowerInProportion) {
    const std::string file = fixturePath("h264_1088.mp4");
    const StreamFacts facts = reportedFacts(file);
    EXPECT_EQ(facts.width, 1920 * 1080 / 1088);
    EXPECT_EQ(facts.height, 1080);

    StreamRun run(StreamRequest{file, 1.0});
    ASSERT_TRUE(run.connected());
    EXPECT_EQ(expectReferenceFrames(run, file, facts, 25), 25);
    EXPECT_EQ(run.exitCode(), 0);
}

TEST(SampleRates, An11024HzSourceIsResampledTo11025LikeFFmpegDoes) {
    reeltest::TempDir folder;
    const std::string file = folder.file("mono_11024.wav");
    const reeltest::RunResult made = reeltest::runProgram(
        {REEL_FFMPEG, "-nostdin", "-v", "error", "-f", "lavfi", "-i",
         "aevalsrc=0.5*sin(2*PI*(300+200*t)*t):sample_rate=11024:duration=2", "-c:a", "pcm_s16le", file});
    ASSERT_EQ(made.exitCode, 0);
    ASSERT_EQ(reportedFacts(file).sampleRate, 11025);

    StreamRun run(StreamRequest{file});
    ASSERT_TRUE(run.connected());
    EXPECT_TRUE(samePcm(referencePcm(file, 11025), run.readAllAudio(), 0));
    EXPECT_EQ(run.exitCode(), 0);
}

TEST(StartTimes, AnyNumberOnTheCommandLineIsAStartTime) {
    const std::string file = fixturePath("mjpeg.avi");
    const StreamFacts facts = reportedFacts(file);
    // Far past the end, or before the start.
    for (double time : {1e300, 1e15, -5.0}) {
        SCOPED_TRACE("start time " + std::to_string(time));
        StreamRun run(StreamRequest{file, time});
        ASSERT_TRUE(run.connected());
        const std::string video = run.readAllVideo();
        const std::string audio = run.readAllAudio();
        if (time > 0) {
            EXPECT_EQ(video.size(), 0u);
            EXPECT_EQ(audio.size(), 0u);
        } else {
            EXPECT_EQ(video.size(), 75 * facts.frameBytes());
            EXPECT_TRUE(samePcm(referencePcm(file, facts.sampleRate), audio, 0));
        }
        EXPECT_EQ(run.exitCode(), 0);
    }
}

TEST(ReaderGone, AClosedVideoPipeEndsOnlyTheVideoAndTheWorkerStillExitsWithZero) {
    const std::string file = fixturePath("h264_aac.mp4");
    const StreamFacts facts = reportedFacts(file);
    StreamRun run(StreamRequest{file});
    ASSERT_TRUE(run.connected());
    std::string frame;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(run.readVideo(frame, facts.frameBytes()));
    run.closeVideo();

    EXPECT_TRUE(samePcm(referencePcm(file, facts.sampleRate), run.readAllAudio(), 0));
    EXPECT_EQ(run.exitCode(), 0);
}

TEST(ReaderGone, ClosingBothPipesEndsTheWorkerWithZero) {
    const std::string file = fixturePath("h264_longgop.mp4");
    const StreamFacts facts = reportedFacts(file);
    StreamRun run(StreamRequest{file, 1.0});
    ASSERT_TRUE(run.connected());
    std::string frame;
    ASSERT_TRUE(run.readVideo(frame, facts.frameBytes()));
    run.closeVideo();
    run.closeAudio();
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_EQ(run.standardOutput(), "");
}

TEST(DiscardedPipes, ANullPipeIsDecodedAndDiscardedWhileTheOtherStreamIsWhole) {
    const std::string file = fixturePath("mjpeg.avi");
    const StreamFacts facts = reportedFacts(file);

    StreamRequest audioOnly{file};
    audioOnly.discardVideo = true;
    StreamRun withoutVideo(audioOnly);
    ASSERT_TRUE(withoutVideo.connected());
    EXPECT_TRUE(samePcm(referencePcm(file, facts.sampleRate), withoutVideo.readAllAudio(), 0));
    EXPECT_EQ(withoutVideo.exitCode(), 0);

    StreamRequest videoOnly{file};
    videoOnly.discardAudio = true;
    StreamRun withoutAudio(videoOnly);
    ASSERT_TRUE(withoutAudio.connected());
    EXPECT_EQ(expectReferenceFrames(withoutAudio, file, facts, 0), 75);
    EXPECT_EQ(withoutAudio.exitCode(), 0);

    StreamRequest neither{file};
    neither.discardVideo = neither.discardAudio = true;
    StreamRun discarding(neither);
    EXPECT_EQ(discarding.exitCode(), 0);
    EXPECT_EQ(discarding.standardOutput(), "");
}

TEST(MissingPipes, APipeThatDoesNotExistFailsTheRunBeforeAnythingIsDecoded) {
    const std::string file = fixturePath("h264_aac.mp4");
    const reeltest::RunResult noVideo =
        reeltest::runProgram({reeltest::programPath("reeldeck"), "-r", file, "-p", "reelstreamtest-none,NULL"});
    EXPECT_EQ(noVideo.output, "ERROR: Can't open video pipe\r\n");
    EXPECT_EQ(noVideo.exitCode, 255);

    const reeltest::RunResult noAudio =
        reeltest::runProgram({reeltest::programPath("reeldeck"), "-r", file, "-p", "NULL,reelstreamtest-none"});
    EXPECT_EQ(noAudio.output, "ERROR: Can't open audio pipe\r\n");
    EXPECT_EQ(noAudio.exitCode, 255);
}

// A ring laid out for frames of another size than the run's is refused before a frame is
// written, whatever its memory would hold.
TEST(FrameRing, ARingLaidOutForAnotherFrameSizeIsRefused) {
    const std::string file = fixturePath("h264_aac.mp4");
    const StreamFacts facts = reportedFacts(file);
    ASSERT_GT(facts.width, 2);
    for (const reel::contract::RingLayout& layout : {reel::contract::RingLayout{2, facts.width - 2, facts.height},
                                                     reel::contract::RingLayout{2, facts.width, facts.height + 2}}) {
        SCOPED_TRACE(std::to_string(layout.width) + "x" + std::to_string(layout.height));
        StreamRequest request(file);
        request.ring = layout;
        StreamRun run(request);
        ASSERT_TRUE(run.connected());
        EXPECT_EQ(run.readAllVideo(), "");
        EXPECT_EQ(run.exitCode(), 255);
        EXPECT_EQ(run.standardOutput(), "ERROR: The frame ring does not hold the frames\r\n");
    }
}

// FFmpeg's decode of an undamaged file, to check damaged copies of it against: both streams
// of a copy must end cleanly and hold nothing damaged, every frame one of the undamaged
// file's pictures and the sound the start of the undamaged file's. (The damage may change the
// frame rate FFmpeg finds, so frames are not compared by index.)
class Undamaged {
public:
    explicit Undamaged(const std::string& whole)
        : facts_(reportedFacts(whole)), audio_(referencePcm(whole, facts_.sampleRate)) {
        ReferenceVideo fromWhole(whole, facts_.width, facts_.height, 0.0, false);
        for (std::string picture; fromWhole.next(picture);) pictures_.insert(picture);
    }

    void expectWholePartsOf(const std::string& damaged) const {
        StreamRun run(StreamRequest{damaged});
        ASSERT_TRUE(run.connected());
        std::string frame;
        int frames = 0;
        while (run.readVideo(frame, facts_.frameBytes())) {
            ASSERT_TRUE(pictures_.count(frame)) << "frame " << frames << " is no picture of the undamaged file";
            ++frames;
        }
        EXPECT_EQ(frame.size(), 0u) << "the video stream ends inside a frame";
        EXPECT_GT(frames, 0);

        const std::string audio = run.readAllAudio();
        EXPECT_GT(audio.size(), 0u);
        EXPECT_TRUE(samePcm(audio_.substr(0, audio.size()), audio, 0));
        EXPECT_EQ(run.exitCode(), 0);
    }

private:
    StreamFacts facts_;
    std::string audio_;
    std::set<std::string> pictures_;
};

TEST(DamagedInput, ATruncatedFileGivesItsWholeFramesAndSamplesThenEnds) {
    const std::string file = fixturePath("truncated.mp4");
    const StreamFacts facts = reportedFacts(file);
    StreamRun run(StreamRequest{file});
    ASSERT_TRUE(run.connected());
    EXPECT_GT(expectReferenceFrames(run, file, facts, 0), 0);
    EXPECT_TRUE(samePcm(referencePcm(file, facts.sampleRate), run.readAllAudio(), 0));
    EXPECT_EQ(run.exitCode(), 0);

    Undamaged(fixturePath("h264_aac.mp4")).expectWholePartsOf(file);
}

TEST(DamagedInput, APacketCutShortIsNotDecodedIntoADamagedPicture) {
    // Motion JPEG decodes what there is of a picture; a file that ends inside one would give
    // a picture whose lower part is missing.
    const std::string source = fixturePath("mjpeg.avi");
    const reeltest::RunResult packets = reeltest::runProgram(
        {REEL_FFPROBE, "-v", "error", "-show_entries", "packet=stream_index,size,pos", "-of", "compact=p=0", source});
    std::vector<std::pair<long, long>> video;  // position and size of each packet, in file order
    std::vector<std::pair<long, long>> audio;
    std::istringstream lines(packets.output);
    for (std::string line; std::getline(lines, line);) {
        int stream = 0;
        long size = 0;
        long position = 0;
        if (std::sscanf(line.c_str(), "stream_index=%d|size=%ld|pos=%ld", &stream, &size, &position) != 3) continue;
        (stream == 0 ? video : audio).emplace_back(position, size);
    }
    ASSERT_GT(video.size(), 40u);
    ASSERT_GT(audio.size(), 40u);

    reeltest::TempDir folder;
    const std::string bytes = reeltest::readFile(source);
    const Undamaged undamaged(source);
    for (const auto& packet : {video[20], video[40], audio[30]}) {
        const long cut = packet.first + packet.second / 2;
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        const std::string file = folder.file("cut" + std::to_string(cut) + ".avi");
        reeltest::writeFile(file, bytes.substr(0, static_cast<std::size_t>(cut)));
        undamaged.expectWholePartsOf(file);
    }
}

}  // namespace
