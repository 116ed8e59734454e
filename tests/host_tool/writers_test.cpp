// The file writers: BMP headers and bytes, PNG read back by the ffmpeg tool, WAV headers,
// and no half-written file left behind.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "host/reelhost/bmp_writer.h"
#include "host/reelhost/output_file.h"
#include "host/reelhost/png_writer.h"
#include "host/reelhost/wav_writer.h"
#include "tool_run.h"

namespace reeltest {
namespace {

using reel::tool::ImageView;

// A 5 x 3 picture, bottom row first, whose every byte differs from its neighbours.
std::string testPicture() {
    std::string bytes;
    for (int i = 0; i < 5 * 3 * 4; ++i) bytes += static_cast<char>(i * 37 + 11);
    return bytes;
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

TEST(ToolWriters, BmpHoldsTheBottomUpPixelsWhicheverWayTheViewRuns) {
    TempDir out;
    const std::string bottomUp = testPicture();
    std::string topDown;
    for (std::size_t y = 3; y-- > 0;) topDown += bottomUp.substr(y * 20, 20);
    reel::tool::Failure failure;
    ASSERT_TRUE(reel::tool::writeBmp(
        out.file("a.bmp"), ImageView{5, 3, reinterpret_cast<const std::uint8_t*>(bottomUp.data()), true}, failure))
        << failure.message;
    ASSERT_TRUE(reel::tool::writeBmp(
        out.file("b.bmp"), ImageView{5, 3, reinterpret_cast<const std::uint8_t*>(topDown.data()), false}, failure))
        << failure.message;
    std::string a = readFile(out.file("a.bmp"));
    ASSERT_EQ(a.size(), 54u + 60u);
    EXPECT_EQ(a, readFile(out.file("b.bmp")));
    EXPECT_EQ(a.substr(0, 2), "BM");
    EXPECT_EQ(le32(a, 2), 114u);
    EXPECT_EQ(le32(a, 10), 54u);
    EXPECT_EQ(le32(a, 14), 40u);
    EXPECT_EQ(le32(a, 18), 5u);
    EXPECT_EQ(le32(a, 22), 3u);
    EXPECT_EQ(le32(a, 26), 1u | 32u << 16);  // one plane, 32 bits per pixel
    EXPECT_EQ(le32(a, 34), 60u);
    EXPECT_EQ(a.substr(54), bottomUp);
}

TEST(ToolWriters, PngDecodesToTheSameColours) {
    TempDir out;
    const std::string bottomUp = testPicture();
    reel::tool::Failure failure;
    ASSERT_TRUE(reel::tool::writePng(
        out.file("a.png"), ImageView{5, 3, reinterpret_cast<const std::uint8_t*>(bottomUp.data()), true}, failure))
        << failure.message;
    DecodedImage image = decodePng(out.file("a.png"));
    EXPECT_EQ(colourDifference(image, bottomUp, 5, 3), "");
}

TEST(ToolWriters, WavHeaderCarriesTheFormatAndTheSizes) {
    TempDir out;
    reel::tool::Failure failure;
    auto wav = reel::tool::WavWriter::create(out.file("a.wav"), 11025, 2, 16, failure);
    ASSERT_TRUE(wav) << failure.message;
    const std::uint8_t samples[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(wav->append(samples, 8, failure));
    ASSERT_TRUE(wav->append(samples, 4, failure));
    EXPECT_EQ(wav->sampleFrames(), 3u);
    ASSERT_TRUE(wav->finish(failure)) << failure.message;
    std::string file = readFile(out.file("a.wav"));
    ASSERT_EQ(file.size(), 56u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(file, 4), 48u);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(file, 16), 16u);
    EXPECT_EQ(le32(file, 20), 1u | 2u << 16);  // PCM, two channels
    EXPECT_EQ(le32(file, 24), 11025u);
    EXPECT_EQ(le32(file, 28), 44100u);
    EXPECT_EQ(le32(file, 32), 4u | 16u << 16);  // 4 bytes per sample frame, 16 bits
    EXPECT_EQ(file.substr(36, 4), "data");
    EXPECT_EQ(le32(file, 40), 12u);
    EXPECT_EQ(file.substr(44, 4), "\x01\x02\x03\x04");
}

// Formats whose numbers the header cannot hold are refused, not cut to its fields' sizes.
TEST(ToolWriters, WavRefusesFormatsItsHeaderCannotHold) {
    TempDir out;
    struct Format {
        int sampleRate, channels, bitsPerSample;
    } refused[] = {
        {48000, 2, 12},         // not whole bytes
        {48000, 0, 16},         // no channels
        {0, 2, 16},             // no rate
        {8000, 65536, 8},       // more channels than 16 bits count
        {8000, 1 << 20, 4096},  // channels x bits past what an int holds
        {2000000000, 2, 16},    // bytes per second past 32 bits
    };
    for (const Format& f : refused) {
        reel::tool::Failure failure;
        auto wav = reel::tool::WavWriter::create(out.file("b.wav"), f.sampleRate, f.channels, f.bitsPerSample, failure);
        EXPECT_FALSE(wav) << f.channels << " channels";
        EXPECT_EQ(failure.code, reel::tool::kExitOutputFailure);
        EXPECT_EQ(failure.message, "cannot write audio of " + std::to_string(f.sampleRate) + " Hz, " +
                                       std::to_string(f.channels) + " channels, " + std::to_string(f.bitsPerSample) +
                                       " bits to a WAV file");
        EXPECT_FALSE(exists(out.file("b.wav")));
    }
    // The largest sample frame the header holds.
    reel::tool::Failure failure;
    auto wav = reel::tool::WavWriter::create(out.file("c.wav"), 8000, 8191, 64, failure);
    ASSERT_TRUE(wav) << failure.message;
    EXPECT_EQ(wav->frameBytes(), 65528u);
}

TEST(ToolWriters, AnUnfinishedFileIsRemovedButADeviceIsNotAndAFailedCloseIsReported) {
    TempDir out;
    reel::tool::Failure failure;
    {
        auto wav = reel::tool::WavWriter::create(out.file("a.wav"), 8000, 1, 8, failure);
        ASSERT_TRUE(wav);
        EXPECT_TRUE(exists(out.file("a.wav")));
    }
    EXPECT_FALSE(exists(out.file("a.wav")));
    {
        auto device = reel::tool::OutputFile::create("/dev/null", failure);
        ASSERT_TRUE(device) << failure.message;
    }
    EXPECT_TRUE(exists("/dev/null"));
    {
        // The bytes wait in the stream's buffer: only the close can find that they do not fit.
        auto full = reel::tool::OutputFile::create("/dev/full", failure);
        ASSERT_TRUE(full) << failure.message;
        ASSERT_TRUE(full->write("0123456789", 10, failure)) << failure.message;
        EXPECT_FALSE(full->close(failure));
        EXPECT_EQ(failure.message, "cannot write /dev/full: No space left on device");
    }
    EXPECT_TRUE(exists("/dev/full"));
    EXPECT_FALSE(reel::tool::OutputFile::create(out.file("no/such/folder.png"), failure));
    EXPECT_EQ(failure.code, reel::tool::kExitOutputFailure);
    EXPECT_EQ(failure.message, "cannot create " + out.file("no/such/folder.png") + ": No such file or directory");
}

}  // namespace
}  // namespace reeltest
