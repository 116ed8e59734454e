#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <string>

#include "probe/video_report.h"

namespace {

reel::VideoProperties parsed(const std::string& report) {
    reel::VideoProperties properties{};
    reel::ParseVideoReport(report.c_str(), properties);
    return properties;
}

TEST(ParseVideoReport, ReadsAWholeReportWithCarriageReturnLineFeeds) {
    auto p = parsed(
        "type=mov,mp4,m4a,3gp,3g2,mj2\r\n"
        "videoCodec=h264\r\n"
        "videoFrameRate=29.970030\r\n"
        "videoWidth=1920\r\n"
        "videoHeight=1080\r\n"
        "videoAspectRatioX=16\r\n"
        "videoAspectRatioY=9\r\n"
        "duration=12.345678\r\n"
        "audioCodec=aac\r\n"
        "audioSampleRate=48000\r\n"
        "audioChannelCount=2\r\n"
        "audioBitsPerSample=16\r\n");
    EXPECT_STREQ(p.type, "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_STREQ(p.videoFormat, "h264");
    EXPECT_EQ(p.videoFrameRate, 29.970030f);
    EXPECT_EQ(p.videoWidth, 1920);
    EXPECT_EQ(p.videoHeight, 1080);
    EXPECT_EQ(p.videoWidthNative, 1920);
    EXPECT_EQ(p.videoHeightNative, 1080);
    EXPECT_EQ(p.videoAspectRatioX, 16);
    EXPECT_EQ(p.videoAspectRatioY, 9);
    EXPECT_EQ(p.duration, 12.345678f);
    EXPECT_STREQ(p.audioFormat, "aac");
    EXPECT_EQ(p.audioSampleRate, 48000);
    EXPECT_EQ(p.audioChannelCount, 2);
    EXPECT_EQ(p.audioBitsPerSample, 16);
    EXPECT_EQ(p.videoCropTop + p.videoCropBottom + p.videoCropLeft + p.videoCropRight, 0);
    EXPECT_EQ(p.reserved, 0);
    EXPECT_STREQ(p.path, "");
}

TEST(ParseVideoReport, MissingKeysLeaveTheirFieldsZero) {
    // An audio-only report: no type, an empty video codec, the duration last.
    auto p = parsed(
        "videoCodec=\r\n"
        "audioCodec=pcm_s16le\r\n"
        "audioSampleRate=11025\r\n"
        "audioChannelCount=2\r\n"
        "audioBitsPerSample=16\r\n"
        "duration=3.000000\r\n");
    EXPECT_STREQ(p.type, "");
    EXPECT_STREQ(p.videoFormat, "");
    EXPECT_EQ(p.videoFrameRate, 0.0f);
    EXPECT_EQ(p.videoWidth, 0);
    EXPECT_EQ(p.videoHeight, 0);
    EXPECT_EQ(p.videoAspectRatioX, 0);
    EXPECT_EQ(p.videoAspectRatioY, 0);
    EXPECT_STREQ(p.audioFormat, "pcm_s16le");
    EXPECT_EQ(p.audioSampleRate, 11025);
    EXPECT_EQ(p.duration, 3.0f);

    auto nothing = parsed("ERROR: Can't find video or audio stream.\r\n");
    EXPECT_STREQ(nothing.videoFormat, "");
    EXPECT_STREQ(nothing.audioFormat, "");
    EXPECT_EQ(nothing.duration, 0.0f);
}

TEST(ParseVideoReport, CutsTextsToTheirFieldsAndEndsThemAtEitherLineEnd) {
    const std::string longType(40, 't');
    const std::string longCodec(300, 'c');
    auto p = parsed("type=" + longType + "\r\nvideoCodec=" + longCodec + "\r\naudioCodec=mp3\nduration=1\n");
    EXPECT_EQ(std::string(p.type), longType.substr(0, 31));
    EXPECT_EQ(std::string(p.videoFormat), longCodec.substr(0, 255));
    EXPECT_STREQ(p.audioFormat, "mp3");
    EXPECT_EQ(p.duration, 1.0f);

    // A value at the very end of the text, without a line end.
    EXPECT_STREQ(parsed("audioCodec=flac").audioFormat, "flac");
}

TEST(ParseVideoReport, TheFirstOccurrenceWins) {
    auto p = parsed(
        "videoCodec=mpeg4\r\nvideoWidth=320\r\nduration=4.000000\r\n"
        "videoCodec=h264\r\nvideoWidth=640\r\nduration=9.000000\r\n");
    EXPECT_STREQ(p.videoFormat, "mpeg4");
    EXPECT_EQ(p.videoWidth, 320);
    EXPECT_EQ(p.duration, 4.0f);
}

TEST(ParseVideoReport, NumbersThatDoNotFitAreClampedNotWrapped) {
    auto p = parsed("videoWidth=99999999999\r\nvideoHeight=-99999999999\r\nduration=1e300\r\nvideoFrameRate=x\r\n");
    EXPECT_EQ(p.videoWidth, INT_MAX);
    EXPECT_EQ(p.videoHeight, INT_MIN);
    EXPECT_EQ(p.duration, FLT_MAX);
    EXPECT_EQ(p.videoFrameRate, 0.0f);
}

}  // namespace
