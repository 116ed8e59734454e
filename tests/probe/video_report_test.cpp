#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <string>

#include "probe/video_report.h"
#include "record_text.h"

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
    EXPECT_EQ(probetest::recordText(p),
              "type='mov,mp4,m4a,3gp,3g2,mj2' video='h264' 29.970030 fps 1920x1080 of 1920x1080 crop 0,0,0,0 "
              "aspect 16:9 duration 12.345678 audio='aac' 48000 Hz 2 ch 16 bit reserved 0");
    EXPECT_EQ(p.duration, 12.345678f);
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
    EXPECT_EQ(probetest::recordText(p),
              "type='' video='' 0.000000 fps 0x0 of 0x0 crop 0,0,0,0 aspect 0:0 duration 3.000000 "
              "audio='pcm_s16le' 11025 Hz 2 ch 16 bit reserved 0");

    const reel::VideoProperties zero{};
    EXPECT_EQ(probetest::recordText(parsed("ERROR: Can't find video or audio stream.\r\n")),
              probetest::recordText(zero));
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
