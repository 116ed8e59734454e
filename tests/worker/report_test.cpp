// reeldeck's report mode on every media fixture, compared with what ffprobe says of the
// same file, and on damaged files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "worker_run.h"

namespace {

using reeltest::fixturePath;
using workertest::probe;
using workertest::runWorker;

using Report = std::vector<std::pair<std::string, std::string>>;

// The report's key=value lines in order; every line must end with CR LF.
Report parseReport(const std::string& output) {
    // Each pass takes the text up to the next CR LF and skips those two bytes: in
    // "type=dv\r\nduration=2.000000\r\n" the first line ends at byte 7 and the second begins at 9.
    // Empty output gives an empty report and no failure.
    Report report;
    std::size_t at = 0;
    while (at < output.size()) {
        const auto end = output.find("\r\n", at);
        if (end == std::string::npos) {
            // This marks the test failed without leaving the function. The loop has to stop
            // because there is no later line start to go on from; the lines read so far are still
            // returned.
            ADD_FAILURE() << "line without CR LF at byte " << at << ": " << output.substr(at);
            break;
        }
        const std::string line = output.substr(at, end - at);
        // The first equals sign divides the line, so a value may contain further ones.
        const auto equals = line.find('=');
        EXPECT_NE(equals, std::string::npos) << "not a key=value line: " << line;
        // The search above looks for the pair, so a lone CR or LF would otherwise pass as part of
        // a value.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line end in: " << line;
        // A line without an equals sign is kept whole as a key with an empty value, so it also
        // shows up when the keys are compared.
        report.emplace_back(line.substr(0, equals), equals == std::string::npos ? "" : line.substr(equals + 1));
        at = end + 2;
    }
    return report;
}

// Order and duplicates are kept, so comparing the result with an expected list catches a moved,
// repeated, missing or extra line.
std::vector<std::string> keysOf(const Report& report) {
    std::vector<std::string> keys;
    for (const auto& line : report) keys.push_back(line.first);
    return keys;
}

// Returns the first match. The marker for a missing key differs from an empty string because the
// report has lines with an empty value, such as "videoCodec=" for a file without video.
std::string valueOf(const Report& report, const std::string& key) {
    for (const auto& line : report) {
        if (line.first == key) return line.second;
    }
    return "(absent)";
}

// "25/1" or "30000/1001" as a number.
double rationalValue(const std::string& text) {
    // "30000/1001" gives about 29.97003, and text without a slash is read as a plain number. "0/0"
    // gives NaN, which fails a nearness check.
    const auto slash = text.find('/');
    if (slash == std::string::npos) return std::atof(text.c_str());
    return std::atof(text.substr(0, slash).c_str()) / std::atof(text.substr(slash + 1).c_str());
}

// One fixture and, where the reported size differs from the stored one, the size to expect.
struct FixtureExpectation {
    const char* name;
    int width = 0;  // 0: the size ffprobe gives
    int height = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; without it a failure would show the struct's raw bytes.
void PrintTo(const FixtureExpectation& fixture, std::ostream* out) { *out << fixture.name; }

class WorkerReportMatchesFfprobe : public ::testing::TestWithParam<FixtureExpectation> {};

// Runs the worker and ffprobe on the same file, then checks the list of keys first and the values
// after it. The bit depth and the conversion are checked for presence only; the ColourConversion
// test covers their values.
TEST_P(WorkerReportMatchesFfprobe, Report) {
    const FixtureExpectation& fixture = GetParam();
    const std::string path = fixturePath(fixture.name);
    const reeltest::RunResult run = runWorker({"-i", path});
    // Fatal, since the output of a failed run is no report to compare.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const Report report = parseReport(run.output);

    const workertest::Probed probed = probe(path);
    const workertest::Entries& format = probed.format;
    const workertest::Entries& video = probed.video;
    const workertest::Entries& audio = probed.audio;
    // A cover picture is left out of `video` by probe(), so a music file with one takes the
    // audio-only branches below.
    const bool hasVideo = !video.empty();
    const bool hasAudio = !audio.empty();

    // The expected keys depend on which streams exist. A missing stream leaves just its codec key,
    // and the place of "duration" varies: after the video keys when there is video, otherwise
    // after the audio keys.
    std::vector<std::string> keys;
    if (hasVideo) {
        keys = {"type",
                "videoCodec",
                "videoFrameRate",
                "videoWidth",
                "videoHeight",
                "videoAspectRatioX",
                "videoAspectRatioY",
                "videoColourMatrix",
                "videoColourPrimaries",
                "videoColourTransfer",
                "videoColourRange",
                "videoColourBitDepth",
                "videoColourConversion",
                "duration"};
    } else {
        // Without video there is no "type" line either.
        keys = {"videoCodec"};
    }
    if (hasAudio) {
        for (const char* key : {"audioCodec", "audioSampleRate", "audioChannelCount", "audioBitsPerSample"}) {
            keys.push_back(key);
        }
        if (!hasVideo) keys.push_back("duration");
    } else {
        keys.push_back("audioCodec");
    }
    // Fatal, so the lookups below work on a report known to have exactly these lines in this
    // order.
    ASSERT_EQ(keysOf(report), keys) << run.output;

    // Compared as numbers, so the way each program writes them does not matter. at() throws if
    // ffprobe gave no duration, which GoogleTest reports as a failure.
    EXPECT_NEAR(std::atof(valueOf(report, "duration").c_str()), std::atof(format.at("duration").c_str()), 1e-6);
    if (hasVideo) {
        EXPECT_EQ(valueOf(report, "type"), format.at("format_name"));
        EXPECT_EQ(valueOf(report, "videoCodec"), video.at("codec_name"));
        // The report has a decimal where ffprobe has a fraction: 29.970030 against 30000/1001
        // differs by about 3e-8, well inside the tolerance.
        EXPECT_NEAR(std::atof(valueOf(report, "videoFrameRate").c_str()), rationalValue(video.at("r_frame_rate")),
                    1e-6);
        // Zero in the fixture means ffprobe's own size. An override is needed where the worker
        // reports a smaller picture, such as 1920 x 1080 for the 2560 x 1440 fixture.
        EXPECT_EQ(valueOf(report, "videoWidth"), fixture.width ? std::to_string(fixture.width) : video.at("width"));
        EXPECT_EQ(valueOf(report, "videoHeight"), fixture.height ? std::to_string(fixture.height) : video.at("height"));
        // ffprobe writes N/A when it knows no display aspect; the report then has 0 and 1 as X and
        // Y.
        const std::string aspect = video.at("display_aspect_ratio");
        EXPECT_EQ(valueOf(report, "videoAspectRatioX") + ":" + valueOf(report, "videoAspectRatioY"),
                  aspect == "N/A" ? "0:1" : aspect);
        EXPECT_EQ(valueOf(report, "videoColourMatrix"), video.at("color_space"));
        EXPECT_EQ(valueOf(report, "videoColourPrimaries"), video.at("color_primaries"));
        EXPECT_EQ(valueOf(report, "videoColourTransfer"), video.at("color_transfer"));
        // Translates ffprobe's range names into the report's. Another name makes at() throw, so it
        // fails the test instead of passing unnoticed.
        const std::map<std::string, std::string> ranges{{"tv", "limited"}, {"pc", "full"}, {"unknown", "unknown"}};
        EXPECT_EQ(valueOf(report, "videoColourRange"), ranges.at(video.at("color_range")));
    } else {
        EXPECT_EQ(valueOf(report, "videoCodec"), "");
    }
    if (hasAudio) {
        EXPECT_EQ(valueOf(report, "audioCodec"), audio.at("codec_name"));
        EXPECT_EQ(valueOf(report, "audioSampleRate"), audio.at("sample_rate"));
        // The report describes the sound as the worker delivers it, two channels of 16 bits,
        // whatever the source holds. That is why these two are constants and not ffprobe's values.
        EXPECT_EQ(valueOf(report, "audioChannelCount"), "2");
        EXPECT_EQ(valueOf(report, "audioBitsPerSample"), "16");
    } else {
        EXPECT_EQ(valueOf(report, "audioCodec"), "");
    }
}

// Each fixture becomes a test of its own. GoogleTest requires the generated names to be unique and
// free of characters such as the dot, hence the function at the end. Two entries carry a size,
// because they are reported smaller than they are stored.
INSTANTIATE_TEST_SUITE_P(
    EveryFixture, WorkerReportMatchesFfprobe,
    ::testing::Values(
        FixtureExpectation{"h264_aac.mp4"}, FixtureExpectation{"h264_longgop.mp4"}, FixtureExpectation{"mpeg4.avi"},
        FixtureExpectation{"mpeg2_interlaced.ts"}, FixtureExpectation{"h264_interlaced.ts"},
        FixtureExpectation{"mjpeg.avi"}, FixtureExpectation{"dv_wide.dv"}, FixtureExpectation{"dv_normal.dv"},
        FixtureExpectation{"dv_wide.avi"}, FixtureExpectation{"dv_normal.avi"}, FixtureExpectation{"rawvideo.avi"},
        FixtureExpectation{"h263.mov"}, FixtureExpectation{"h264_1088.mp4", 1905, 1080},
        FixtureExpectation{"h264_1080.mp4"}, FixtureExpectation{"audio_mono_11025.wav"},
        FixtureExpectation{"audio_51.m4a"}, FixtureExpectation{"audio_cover.mp3"}, FixtureExpectation{"video_only.mp4"},
        FixtureExpectation{"truncated.mp4"}, FixtureExpectation{"colour_bt709_tv.mp4"},
        FixtureExpectation{"colour_bt709_pc_355x200.mp4"}, FixtureExpectation{"colour_yuvj422p_321x240.avi"},
        FixtureExpectation{"colour_bt2020_10bit.mp4"}, FixtureExpectation{"colour_bt709_2560x1440.mp4", 1920, 1080},
        FixtureExpectation{"colour_pq.mp4"}, FixtureExpectation{"colour_hlg.mp4"}),
    [](const testing::TestParamInfo<FixtureExpectation>& param) { return reeltest::testNameOf(param.param.name); });

// Pins complete reports without using ffprobe or the parser, so number formatting, line ends and
// line order are all held byte for byte.
TEST(WorkerReport, ExactBytes) {
    // The colour lines shared by the video cases below that carry no colour tags. The tags read
    // "unknown", yet a conversion is still named, and it is the same at 320 x 240 and at 1920 x
    // 1080.
    const std::string kUntagged =
        "videoColourMatrix=unknown\r\nvideoColourPrimaries=unknown\r\nvideoColourTransfer=unknown\r\n"
        "videoColourRange=unknown\r\nvideoColourBitDepth=8\r\nvideoColourConversion=BT.601 limited\r\n";
    struct Case {
        const char* fixture;
        std::string report;
    };
    // The aspect is that of the source picture, not of the reported size: 1920 x 1088 divided by
    // 64 gives 30:17, although 1905 x 1080 is reported. For the DV case, 720 x 16 to 576 x 15 is
    // 11520 to 8640, or 4:3.
    const std::vector<Case> cases{
        {"h264_aac.mp4", workertest::kH264AacReport},
        {"video_only.mp4",
         "type=mov,mp4,m4a,3gp,3g2,mj2\r\nvideoCodec=h264\r\nvideoFrameRate=25.000000\r\nvideoWidth=320\r\n"
         "videoHeight=240\r\nvideoAspectRatioX=4\r\nvideoAspectRatioY=3\r\n" +
             kUntagged + "duration=3.000000\r\naudioCodec=\r\n"},
        {"audio_mono_11025.wav",
         "videoCodec=\r\naudioCodec=pcm_s16le\r\naudioSampleRate=11025\r\naudioChannelCount=2\r\n"
         "audioBitsPerSample=16\r\nduration=3.000000\r\n"},
        // 720 x 576 with a sample aspect of 16:15.
        {"dv_normal.dv",
         "type=dv\r\nvideoCodec=dvvideo\r\nvideoFrameRate=25.000000\r\nvideoWidth=720\r\nvideoHeight=576\r\n"
         "videoAspectRatioX=4\r\nvideoAspectRatioY=3\r\n" +
             kUntagged +
             "duration=2.000000\r\naudioCodec=pcm_s16le\r\n"
             "audioSampleRate=48000\r\naudioChannelCount=2\r\naudioBitsPerSample=16\r\n"},
        // Square pixels at full size.
        {"h264_1080.mp4",
         "type=mov,mp4,m4a,3gp,3g2,mj2\r\nvideoCodec=h264\r\nvideoFrameRate=25.000000\r\nvideoWidth=1920\r\n"
         "videoHeight=1080\r\nvideoAspectRatioX=16\r\nvideoAspectRatioY=9\r\n" +
             kUntagged +
             "duration=0.400000\r\n"
             "audioCodec=\r\n"},
        // 1080 x 1920 / 1088 = 1905.88 columns.
        {"h264_1088.mp4",
         "type=mov,mp4,m4a,3gp,3g2,mj2\r\nvideoCodec=h264\r\nvideoFrameRate=25.000000\r\nvideoWidth=1905\r\n"
         "videoHeight=1080\r\nvideoAspectRatioX=30\r\nvideoAspectRatioY=17\r\n" +
             kUntagged +
             "duration=2.000000\r\n"
             "audioCodec=aac\r\naudioSampleRate=48000\r\naudioChannelCount=2\r\naudioBitsPerSample=16\r\n"},
    };
    // Both checks are non-fatal, so one bad fixture does not hide the others.
    for (const Case& c : cases) {
        const reeltest::RunResult run = runWorker({"-i", fixturePath(c.fixture)});
        EXPECT_EQ(run.output, c.report) << c.fixture;
        EXPECT_EQ(run.exitCode, 0) << c.fixture;
    }
}

// What the import does with each stream's colours, and the depth of its decoded pixels.
TEST(WorkerReport, ColourConversion) {
    struct Case {
        const char* fixture;
        const char* bitDepth;
        const char* conversion;
    };
    // The expected text covers matrix and range together, as in "BT.709 full", except for PQ and
    // HLG, where it names the tone mapping instead. The 323 x 180 fixture is used by this test
    // alone.
    const std::vector<Case> cases{
        {"h264_aac.mp4", "8", "BT.601 limited"},
        {"mjpeg.avi", "8", "BT.601 full"},
        {"rawvideo.avi", "8", "BT.601 limited"},
        {"colour_bt709_tv.mp4", "8", "BT.709 limited"},
        {"colour_bt709_pc_355x200.mp4", "8", "BT.709 full"},
        {"colour_bt2020_10bit.mp4", "10", "BT.2020 limited"},
        {"colour_10bit_pc_323x180.mp4", "10", "BT.709 full"},
        {"colour_pq.mp4", "10", "tone-mapped from PQ"},
        {"colour_hlg.mp4", "10", "tone-mapped from HLG"},
    };
    for (const Case& c : cases) {
        const reeltest::RunResult run = runWorker({"-i", fixturePath(c.fixture)});
        // Fatal, so the first run that fails ends the whole test and later cases are not tried.
        ASSERT_EQ(run.exitCode, 0) << c.fixture << ": " << run.output;
        const Report report = parseReport(run.output);
        EXPECT_EQ(valueOf(report, "videoColourBitDepth"), c.bitDepth) << c.fixture;
        EXPECT_EQ(valueOf(report, "videoColourConversion"), c.conversion) << c.fixture;
    }
}

// ffprobe lists a cover picture as a video stream marked as attached; the worker must report such
// a file as sound only.
TEST(WorkerReport, CoverArtIsNotVideo) {
    const std::string path = fixturePath("audio_cover.mp3");
    // Guards the test itself: with a fixture that had lost its picture, the check below would pass
    // and prove nothing.
    ASSERT_TRUE(probe(path).attachedPicture) << "the fixture has no picture";
    const reeltest::RunResult run = runWorker({"-i", path});
    // Searching backwards from position 0 can match only there, so this tests how the output
    // begins.
    EXPECT_EQ(run.output.rfind("videoCodec=\r\naudioCodec=mp3\r\n", 0), 0u) << run.output;
    EXPECT_EQ(run.exitCode, 0);
}

// Patches the header of a WAV file to a rate one below 11025 and expects the worker to report
// 11025. The samples stay as they were.
TEST(WorkerReport, ADecoderRateOf11024IsReportedAs11025) {
    reeltest::TempDir directory;
    std::string wave = reeltest::readFile(fixturePath("audio_mono_11025.wav"));
    // The fixed offsets below hold only when the format chunk directly follows the 12-byte RIFF
    // header; then the sample rate lies at byte 24 and the byte rate at 28.
    ASSERT_EQ(wave.compare(12, 4, "fmt "), 0);
    // Both numbers are little-endian: 0x2b10 is 11024 and 0x5620 is 22048, two bytes for each
    // sample. The explicit length is needed because the literal contains zero bytes, at which the
    // string would otherwise end.
    wave.replace(24, 8, std::string("\x10\x2b\0\0\x20\x56\0\0", 8));  // 11024 Hz, 22048 bytes/s
    const std::string path = directory.file("11024.wav");
    reeltest::writeFile(path, wave);
    // Shows that the patched rate is really read as 11024, so the 11025 below comes from the
    // worker.
    ASSERT_EQ(probe(path).audio.at("sample_rate"), "11024");

    const reeltest::RunResult run = runWorker({"-i", path});
    // The line ends on both sides make this match a whole line, not part of a longer value.
    EXPECT_NE(run.output.find("\r\naudioSampleRate=11025\r\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.exitCode, 0);
}

// The names resemble protocol prefixes, an option and two separate arguments. All hold the same
// media, so each must give the same report.
TEST(WorkerReport, FileNamesThatLookLikeUrlsAreFiles) {
    reeltest::TempDir directory;
    const std::string media = reeltest::readFile(fixturePath("h264_aac.mp4"));
    for (const char* name : {"pipe:0", "clip:1.mp4", "http:example.mp4", "-dash.mp4", "two words.mp4"}) {
        reeltest::writeFile(directory.file(name), media);
        // The bare name is passed with the directory as working directory; a full path would put
        // other text in front of the prefix or dash and test nothing.
        const reeltest::RunResult run = runWorker({"-i", name}, directory.path());
        EXPECT_EQ(run.output, workertest::kH264AacReport) << name;
        EXPECT_EQ(run.exitCode, 0) << name;
    }
}

// Input that cannot be used must end with exit code 255 and either no output or a single error
// line.
TEST(WorkerReport, DamagedFilesEndWithAtMostOneLine) {
    reeltest::TempDir directory;
    const std::string whole = reeltest::readFile(fixturePath("h264_aac.mp4"));
    reeltest::writeFile(directory.file("empty.mp4"), "");
    // Both pieces come from the same good file, yet end differently: the first 1000 bytes give no
    // output, the first 100 give the error line.
    reeltest::writeFile(directory.file("cut_in_moov.mp4"), whole.substr(0, 1000));
    reeltest::writeFile(directory.file("only_ftyp.mp4"), whole.substr(0, 100));
    struct Case {
        std::string path;
        std::string output;
    };
    // The first path is never created, and the third is the directory itself.
    const std::vector<Case> cases{
        {directory.file("missing.mp4"), ""},
        {directory.file("empty.mp4"), ""},
        {directory.path(), ""},
        {fixturePath("random.bin"), ""},
        {directory.file("cut_in_moov.mp4"), ""},
        {directory.file("only_ftyp.mp4"), "ERROR: Can't find video or audio stream.\r\n"},
    };
    for (const Case& c : cases) {
        const reeltest::RunResult run = runWorker({"-i", c.path});
        // Standard error is part of this output, so an empty expectation also rules out messages
        // from the libraries.
        EXPECT_EQ(run.output, c.output) << c.path;
        EXPECT_EQ(run.exitCode, 255) << c.path;
    }
}

}  // namespace
