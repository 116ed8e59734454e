/*
 * Checks the two steps that follow a probe: FixVideoProperties, which settles aspect ratio and
 * shown size, and IsVideoSupported, which decides on the finished record. Small helpers build
 * records by hand, and tables of cases run through one check each. The DV and H.263 corrections
 * read the media file named in the record, so those cases write crafted files to a temporary
 * folder first; the other records need no file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crafted_files.h"
#include "probe/property_corrections.h"
#include "test_support.h"

namespace {

using namespace probetest;

// Shown and coded size start out equal, and what is not passed stays zero, which means an aspect
// of 0:0, no crop and an empty path.
reel::VideoProperties record(const char* type, const char* video, int width, int height, const char* audio,
                             int sampleRate) {
    reel::VideoProperties p{};
    std::strcpy(p.type, type);
    std::strcpy(p.videoFormat, video);
    p.videoWidth = p.videoWidthNative = width;
    p.videoHeight = p.videoHeightNative = height;
    std::strcpy(p.audioFormat, audio);
    p.audioSampleRate = sampleRate;
    return p;
}

// Takes the record by value and returns the changed copy, so one base record can serve many cases.
reel::VideoProperties withAspect(reel::VideoProperties p, int x, int y) {
    p.videoAspectRatioX = x;
    p.videoAspectRatioY = y;
    return p;
}

reel::VideoProperties withPath(reel::VideoProperties p, const std::string& path) {
    std::strcpy(p.path, path.c_str());
    return p;
}

// The fields a correction may change. Left and top crop are missing because expectShown requires
// them to be 0 in every case.
struct Shown {
    int aspectX, aspectY, width, height, cropRight, cropBottom;
};

// Corrects a copy of the record, so that the coded size can be compared with the one before the
// call. Neither aspect term may end as 0, whatever came in.
void expectShown(const reel::VideoProperties& before, const Shown& expected, const char* name) {
    reel::VideoProperties p = before;
    reel::FixVideoProperties(p);
    EXPECT_EQ(p.videoAspectRatioX, expected.aspectX) << name;
    EXPECT_EQ(p.videoAspectRatioY, expected.aspectY) << name;
    EXPECT_EQ(p.videoWidth, expected.width) << name;
    EXPECT_EQ(p.videoHeight, expected.height) << name;
    EXPECT_EQ(p.videoCropRight, expected.cropRight) << name;
    EXPECT_EQ(p.videoCropBottom, expected.cropBottom) << name;
    EXPECT_EQ(p.videoCropLeft, 0) << name;
    EXPECT_EQ(p.videoCropTop, 0) << name;
    EXPECT_EQ(p.videoWidthNative, before.videoWidthNative) << name;
    EXPECT_EQ(p.videoHeightNative, before.videoHeightNative) << name;
    EXPECT_NE(p.videoAspectRatioX, 0) << name;
    EXPECT_NE(p.videoAspectRatioY, 0) << name;

    // Correcting a corrected record must change nothing, to the byte. A crop that was added to
    // instead of set would show here, going from 32 to 64.
    reel::VideoProperties again = p;
    reel::FixVideoProperties(again);
    EXPECT_EQ(std::memcmp(&again, &p, sizeof p), 0) << name << ": a second pass changed the record";
}

// Most cases leave the aspect open as 0:1 or 0:0 and look at which ratio fills it. DV follows the
// flag in its file and falls back to 4:3 when the flag cannot be read. Motion JPEG and MS-MPEG-4
// v2 in AVI become 4:3, and the remaining cases get 16:9. A ratio with both terms set is kept,
// even the 4:3 on a file flagged widescreen.
TEST(FixVideoProperties, SettlesAspectAndShownSize) {
    reeltest::TempDir dir;
    const std::string wideDv = dir.file("wide.dv"), normalDv = dir.file("normal.dv");
    const std::string wideAvi = dir.file("wide.avi"), notDv = dir.file("other.bin");
    const std::string h263Mov = dir.file("h263.mov"), h263TallMov = dir.file("h263_tall.mov");
    reeltest::writeFile(wideDv, dvFrame(2));
    reeltest::writeFile(normalDv, dvFrame(0));
    reeltest::writeFile(wideAvi, aviFile(3, dvFrame(2)));
    reeltest::writeFile(notDv, std::string(4000, 'x'));
    // The first track has no size, as a sound track would, so the 320x240 must come from the
    // second.
    reeltest::writeFile(h263Mov, movFile({trackHeader(0, 0, 0), trackHeader(0, 320, 240)}));
    reeltest::writeFile(h263TallMov, movFile({trackHeader(0, 352, 240)}));

    const auto dv = record("dv", "dvvideo", 720, 576, "pcm_s16le", 48000);
    const auto dvInAvi = record("avi", "dvvideo", 720, 576, "pcm_s16le", 48000);
    // With the 320x240 track the shown size shrinks and the crop takes up the rest, 32 on the
    // right and 48 at the bottom. The 352x240 track, as wide as the coded picture, leaves 352x288
    // uncropped. The AVI case points at the same QuickTime file, so only its type can keep the
    // track size out.
    const auto h263 = record("mov,mp4,m4a,3gp,3g2,mj2", "h263", 352, 288, "", 0);
    const auto mjpegAvi = record("avi", "mjpeg", 320, 240, "pcm_s16le", 48000);
    const struct {
        const char* name;
        reel::VideoProperties before;
        Shown expected;
    } cases[] = {
        {"raw DV flagged widescreen, aspect 0:1", withPath(withAspect(dv, 0, 1), wideDv), {16, 9, 720, 576, 0, 0}},
        {"raw DV not flagged, aspect 0:1", withPath(withAspect(dv, 0, 1), normalDv), {4, 3, 720, 576, 0, 0}},
        {"DV in AVI flagged widescreen", withPath(withAspect(dvInAvi, 0, 1), wideAvi), {16, 9, 720, 576, 0, 0}},
        {"DV whose flag cannot be read", withPath(withAspect(dv, 0, 0), notDv), {4, 3, 720, 576, 0, 0}},
        {"DV with both terms given", withPath(withAspect(dv, 4, 3), wideDv), {4, 3, 720, 576, 0, 0}},
        {"H.263 in QuickTime, track 320x240", withPath(h263, h263Mov), {16, 9, 320, 240, 32, 48}},
        {"H.263 in QuickTime, track 352x240", withPath(h263, h263TallMov), {16, 9, 352, 288, 0, 0}},
        {"H.263 in AVI", withPath(record("avi", "h263", 352, 288, "", 0), h263Mov), {16, 9, 352, 288, 0, 0}},
        {"Motion JPEG in AVI, aspect 0:1", withAspect(mjpegAvi, 0, 1), {4, 3, 320, 240, 0, 0}},
        {"MS-MPEG-4 v2 in AVI, aspect 0:1", record("avi", "msmpeg4v2", 320, 240, "", 0), {4, 3, 320, 240, 0, 0}},
        {"Motion JPEG in AVI, 16:9 given", withAspect(mjpegAvi, 16, 9), {16, 9, 320, 240, 0, 0}},
        {"Motion JPEG in QuickTime, aspect 0:1",
         withAspect(record("mov,mp4,m4a,3gp,3g2,mj2", "mjpeg", 320, 240, "", 0), 0, 1),
         {16, 9, 320, 240, 0, 0}},
        {"MPEG-4 in AVI, aspect 0:1",
         withAspect(record("avi", "mpeg4", 320, 240, "mp3", 44100), 0, 1),
         {16, 9, 320, 240, 0, 0}},
        {"no video", record("", "", 0, 0, "aac", 48000), {16, 9, 0, 0, 0, 0}},
        {"failed probe", reel::VideoProperties{}, {16, 9, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) expectShown(c.before, c.expected, c.name);
}

// A rejected record differs from an accepted one in little more than what its rule looks at, so a
// rule that goes missing turns a case to 1. Near misses mark the limits: "wm" alone passes, and so
// do cinepak and rawvideo outside AVI. Rule 1 ignores case, while rule 4 wants exactly "avi", so
// "AVI" and "avi " pass. A size of 0 is rejected only where there is a video format, and a sample
// rate of 0 only where there is an audio format.
TEST(IsVideoSupported, EachRuleRejectsWhatOnlyItCovers) {
    const auto good = withAspect(record("mov,mp4,m4a,3gp,3g2,mj2", "h264", 320, 240, "aac", 48000), 4, 3);
    const struct {
        const char* name;
        reel::VideoProperties p;
        int expected;
    } cases[] = {
        {"video and audio", good, 1},
        {"video only", record("avi", "mpeg4", 320, 240, "", 0), 1},
        {"audio only", record("", "", 0, 0, "pcm_s16le", 11025), 1},
        {"rule 1: wmv3", record("asf", "wmv3", 320, 240, "wmav2", 44100), 0},
        {"rule 1: WMV3 in upper case", record("asf", "WMV3", 320, 240, "wmav2", 44100), 0},
        {"rule 1: wm alone", record("asf", "wm", 320, 240, "wmav2", 44100), 1},
        {"rule 2: rawvideo in AVI", record("avi", "rawvideo", 320, 240, "", 0), 0},
        {"rule 2: rawvideo outside AVI", record("mov,mp4,m4a,3gp,3g2,mj2", "rawvideo", 320, 240, "", 0), 1},
        {"rule 3: cinepak in AVI", record("avi", "cinepak", 320, 240, "", 0), 0},
        {"rule 3: cinepak outside AVI", record("mov,mp4,m4a,3gp,3g2,mj2", "cinepak", 320, 240, "", 0), 1},
        {"rule 4: DV in AVI", record("avi", "dvvideo", 720, 576, "pcm_s16le", 48000), 0},
        {"rule 4: raw DV", record("dv", "dvvideo", 720, 576, "pcm_s16le", 48000), 1},
        {"rule 4: AVI in upper case", record("AVI", "dvvideo", 720, 576, "pcm_s16le", 48000), 1},
        {"rule 4: avi and a blank", record("avi ", "dvvideo", 720, 576, "pcm_s16le", 48000), 1},
        {"rule 5: qdm2 audio", record("mov,mp4,m4a,3gp,3g2,mj2", "h264", 320, 240, "qdm2", 44100), 0},
        {"rule 6: neither video nor audio", record("mov,mp4,m4a,3gp,3g2,mj2", "", 0, 0, "", 0), 0},
        {"rule 6: failed probe", reel::VideoProperties{}, 0},
        {"rule 7: width 0", record("avi", "mpeg4", 0, 240, "mp3", 44100), 0},
        {"rule 7: height 0", record("avi", "mpeg4", 320, 0, "mp3", 44100), 0},
        {"rule 8: audio without a sample rate", record("", "", 0, 0, "aac", 0), 0},
        {"rule 8: video with audio without a sample rate", record("avi", "mpeg4", 320, 240, "mp3", 0), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(reel::IsVideoSupported(c.p), c.expected) << c.name;
}

}  // namespace
