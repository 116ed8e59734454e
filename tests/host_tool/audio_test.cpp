// reelhost audio: the WAV file describes the host's PCM format and holds exactly the samples
// the host library receives from the same start, cut to the asked duration.

#include <gtest/gtest.h>

#include "tool_run.h"

namespace reeltest {
namespace {

// Runs reelhost to write a WAV file and compares it with the PCM that HostReference receives for
// the same fixture and start. wavData checks the header against the host's format and passes on
// the samples; firstDifferentSample answers an empty string when they match, so a failure names a
// place instead of printing raw bytes. le reads a little-endian field from its last byte down: 2C
// 01 gives 1, then 1 * 256 + 44 = 300. It checks no bounds, so the caller must know that the field
// lies inside the string.
std::uint32_t le(const std::string& bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Checks the 44-byte header and answers the data after it.
std::string wavData(const std::string& wav, const reel::AudioFormat& format) {
    EXPECT_GE(wav.size(), 44u);
    // EXPECT_GE does not stop the function, and the reads below need all 44 bytes.
    if (wav.size() < 44) return std::string();
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes and the data size the whole header: with 105600
    // bytes of PCM they are 105636 and 105600.
    EXPECT_EQ(le(wav, 4, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(wav, 16, 4), 16u);
    EXPECT_EQ(le(wav, 20, 2), 1u);  // integer PCM
    EXPECT_EQ(le(wav, 22, 2), static_cast<std::uint32_t>(format.channels));
    EXPECT_EQ(le(wav, 24, 4), static_cast<std::uint32_t>(format.sampleRate));
    // Bytes per sample frame over all channels: 2 channels of 16 bits give 2 * 16 / 8 = 4.
    const auto frameBytes = static_cast<std::uint32_t>(format.channels * format.bitsPerSample / 8);
    EXPECT_EQ(le(wav, 28, 4), static_cast<std::uint32_t>(format.sampleRate) * frameBytes);
    EXPECT_EQ(le(wav, 32, 2), frameBytes);
    EXPECT_EQ(le(wav, 34, 2), static_cast<std::uint32_t>(format.bitsPerSample));
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le(wav, 40, 4), wav.size() - 44);
    return wav.substr(44);
}

std::string firstDifferentSample(const std::string& got, const std::string& want) {
    // Sizes are compared first, so the loop can use one index for both strings.
    if (got.size() != want.size())
        return std::to_string(got.size()) + " bytes of PCM, expected " + std::to_string(want.size());
    // Steps of 2 bytes suit 16-bit samples. The number counts samples across channels, so in
    // stereo sample 5 is the second channel of frame 2.
    for (std::size_t i = 0; i < got.size(); i += 2)
        if (got.compare(i, 2, want, i, 2) != 0) return "sample " + std::to_string(i / 2) + " differs";
    return std::string();
}

TEST(ToolAudio, AStretchFromAStartIsTheHostsPcmCutToTheDuration) {
    TempDir out;
    RunResult run = runTool(
        {"audio", fixturePath("h264_aac.mp4"), "--start", "1", "--duration", "0.55", "--out", out.file("part.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // 0.55 s at 48000 frames/s is 26400 sample frames, at 4 bytes each in the comparison below.
    EXPECT_NE(run.output.find("26400 sample frames"), std::string::npos) << run.output;

    HostReference host(fixturePath("h264_aac.mp4"));
    ASSERT_TRUE(host.ready());
    std::string pcm = host.audioFrom(1.0);
    // substr would quietly return less from a shorter reference, so its length is made sure of
    // first.
    ASSERT_GE(pcm.size(), 26400u * 4);
    std::string data = wavData(readFile(out.file("part.wav")), host.audio());
    EXPECT_EQ(firstDifferentSample(data, pcm.substr(0, 26400 * 4)), "");
}

TEST(ToolAudio, WithoutStartOrDurationTheWholeStreamIsWritten) {
    TempDir out;
    RunResult run = runTool({"audio", fixturePath("audio_mono_11025.wav"), "--out", out.file("all.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    HostReference host(fixturePath("audio_mono_11025.wav"));
    ASSERT_TRUE(host.ready());
    EXPECT_EQ(host.audio().sampleRate, 11025);
    std::string data = wavData(readFile(out.file("all.wav")), host.audio());
    // The -1 goes with a run that had no --start. Nothing is cut off the reference, so a lost tail
    // shows as a difference in size.
    EXPECT_EQ(firstDifferentSample(data, host.audioFrom(-1)), "");
}

}  // namespace
}  // namespace reeltest
