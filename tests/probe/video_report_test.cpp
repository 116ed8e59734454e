/*
 * Feeds literal report texts of key=value lines to reel::ParseVideoReport and checks the record it
 * fills. The tests get their record from parsed(), which zeroes it before the parse, so a value
 * found in it came from the report or from the parser's own defaults. Whole records are compared
 * as one line of text from probetest::recordText, the colour facts as one line from colourText,
 * and single fields directly where a limit or an exact value is the point. The last test also
 * parses a second report into a record that is already filled.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <string>

#include "probe/video_report.h"
#include "record_text.h"

namespace {

// The braces zero the record, so a field that the parse does not write reads as 0 or as an empty
// text instead of as leftover memory.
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
    // The line above shows six decimals; this compares the stored float itself.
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

    // The error text holds no key=value line, so the record has to print like one that was never
    // parsed into.
    const reel::VideoProperties zero{};
    EXPECT_EQ(probetest::recordText(parsed("ERROR: Can't find video or audio stream.\r\n")),
              probetest::recordText(zero));
}

TEST(ParseVideoReport, CutsTextsToTheirFieldsAndEndsThemAtEitherLineEnd) {
    const std::string longType(40, 't');
    const std::string longCodec(300, 'c');
    // The line ends change from \r\n to a bare \n halfway. A parser that waited for \r\n would
    // read the audio codec as "mp3\nduration=1".
    auto p = parsed("type=" + longType + "\r\nvideoCodec=" + longCodec + "\r\naudioCodec=mp3\nduration=1\n");
    EXPECT_EQ(std::string(p.type), longType.substr(0, 31));
    EXPECT_EQ(std::string(p.videoFormat), longCodec.substr(0, 255));
    EXPECT_STREQ(p.audioFormat, "mp3");
    EXPECT_EQ(p.duration, 1.0f);

    // A value at the very end of the text, without a line end.
    EXPECT_STREQ(parsed("audioCodec=flac").audioFormat, "flac");
}

TEST(ParseVideoReport, TheFirstOccurrenceWins) {
    // A parser that wrote at every match would end with h264, 640 and 9.
    auto p = parsed(
        "videoCodec=mpeg4\r\nvideoWidth=320\r\nduration=4.000000\r\n"
        "videoCodec=h264\r\nvideoWidth=640\r\nduration=9.000000\r\n");
    EXPECT_STREQ(p.videoFormat, "mpeg4");
    EXPECT_EQ(p.videoWidth, 320);
    EXPECT_EQ(p.duration, 4.0f);
}

TEST(ParseVideoReport, NumbersThatDoNotFitAreClampedNotWrapped) {
    // 99999999999 is beyond a 32-bit int and 1e300 beyond a float, whose largest value is about
    // 3.4e38, so each ends at the limit on its own side. The "x" holds no digits and gives 0.
    auto p = parsed("videoWidth=99999999999\r\nvideoHeight=-99999999999\r\nduration=1e300\r\nvideoFrameRate=x\r\n");
    EXPECT_EQ(p.videoWidth, INT_MAX);
    EXPECT_EQ(p.videoHeight, INT_MIN);
    EXPECT_EQ(p.duration, FLT_MAX);
    EXPECT_EQ(p.videoFrameRate, 0.0f);
}

// The colour facts as one line: matrix, range, primaries, transfer, bits, conversion.
std::string colourText(const reel::VideoProperties& p) {
    return std::string(p.videoColourMatrix) + "|" + p.videoColourRange + "|" + p.videoColourPrimaries + "|" +
           p.videoColourTransfer + "|" + std::to_string(p.videoColourBitDepth) + "|" + p.videoColourConversion;
}

// A colour text that is absent or empty becomes "unknown", while the bit depth, being a number,
// becomes 0. In the last case 40 characters are cut to 31 and the key after them is still read.
TEST(ParseVideoReport, ReadsTheColourFactsAndTellsWhatIsMissingAsUnknown) {
    const struct {
        const char* what;
        std::string report;
        std::string expected;
    } cases[] = {
        {"a whole report",
         "videoCodec=hevc\r\nvideoWidth=3840\r\nvideoColourMatrix=bt2020nc\r\nvideoColourPrimaries=bt2020\r\n"
         "videoColourTransfer=smpte2084\r\nvideoColourRange=limited\r\nvideoColourBitDepth=10\r\n"
         "videoColourConversion=tone-mapped from PQ\r\nduration=2.000000\r\n",
         "bt2020nc|limited|bt2020|smpte2084|10|tone-mapped from PQ"},
        {"a worker that tells no colour", "videoCodec=h264\r\nvideoWidth=320\r\n",
         "unknown|unknown|unknown|unknown|0|unknown"},
        {"some facts, one of them empty", "videoColourRange=full\r\nvideoColourMatrix=\r\nvideoColourBitDepth=8\r\n",
         "unknown|full|unknown|unknown|8|unknown"},
        {"a value longer than its field",
         "videoColourConversion=" + std::string(40, 'c') + "\r\nvideoColourTransfer=bt709\r\n",
         "unknown|unknown|unknown|bt709|0|" + std::string(31, 'c')},
    };
    for (const auto& c : cases) EXPECT_EQ(colourText(parsed(c.report)), c.expected) << c.what;

    // The facts are the worker's of this report, not what the record held before.
    reel::VideoProperties p = parsed("videoColourMatrix=bt709\r\nvideoColourBitDepth=8\r\n");
    // p holds bt709 and 8 at this point and the new report has no colour key, so the parse must
    // also write the colour fields it finds nothing for.
    reel::ParseVideoReport("videoCodec=h264\r\n", p);
    EXPECT_EQ(colourText(p), "unknown|unknown|unknown|unknown|0|unknown");
}

}  // namespace
