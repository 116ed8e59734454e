/*
 * Gets raw bytes from the ffmpeg command-line tool and checks delivered buffers against them. Both
 * reference functions only choose output options; decode builds the command and hands back what
 * the tool writes. The two comparisons walk the buffers from the start, stop at the first mismatch
 * and describe it in text, so a test can expect an empty string and print the rest as its failure
 * message.
 */
#include "reference_decode.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "test_support.h"

namespace reeltest {

namespace {

std::string decode(const std::string& file, const std::vector<std::string>& output) {
    // Options placed after -i apply to the output, so the caller's list goes between the input and
    // the closing "-", which is standard output. -nostdin keeps the tool from reading the test's
    // own input.
    std::vector<std::string> arguments = {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-i", file};
    arguments.insert(arguments.end(), output.begin(), output.end());
    arguments.push_back("-");
    return runProgram(arguments).output;
}

// The low byte comes first. The cast restores the sign: bytes FF FF give 65535, which becomes -1.
int sample(const std::uint8_t* bytes) { return static_cast<std::int16_t>(bytes[0] | bytes[1] << 8); }

}  // namespace

std::string referenceVideo(const std::string& file) {
    // Passthrough neither repeats nor drops frames to even out the rate, so frame n starts at n
    // times the frame size.
    return decode(file, {"-map", "0:v:0", "-fps_mode", "passthrough", "-sws_flags", "bicubic", "-f", "rawvideo",
                         "-pix_fmt", "bgra"});
}

std::string referencePcm(const std::string& file, int sampleRate, bool monoSource) {
    // FFmpeg would spread a mono channel at -3 dB on its own.
    return decode(file, {"-map", "0:a:0", "-af", monoSource ? "pan=stereo|c0=c0|c1=c0" : "anull", "-f", "s16le",
                         "-ac", "2", "-ar", std::to_string(sampleRate)});
}

std::string pictureDifference(const std::uint8_t* delivered, int width, int height, const std::uint8_t* reference,
                              int nativeWidth) {
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* got = delivered + static_cast<std::size_t>(row) * width * 4;
        // Delivered rows run bottom up: with height 240, row 0 is compared with reference row 239.
        // Stepping by nativeWidth skips the columns right of a narrower delivered picture.
        const std::uint8_t* want = reference + static_cast<std::size_t>(height - 1 - row) * nativeWidth * 4;
        if (std::memcmp(got, want, static_cast<std::size_t>(width) * 4) == 0) continue;
        for (int byte = 0; byte < width * 4; ++byte) {
            if (got[byte] == want[byte]) continue;
            std::ostringstream where;
            where << "pixel (" << byte / 4 << ", " << height - 1 - row << ") counted from the top, byte "
                  << byte % 4 << " (BGRA): delivered " << int(got[byte]) << ", FFmpeg " << int(want[byte])
                  << ", off by " << int(got[byte]) - int(want[byte]);
            return where.str();
        }
    }
    return std::string();
}

std::string pcmDifference(const std::uint8_t* delivered, int size, const std::string& reference,
                          std::int64_t firstSampleFrame, int tolerance) {
    // A sample frame is two channels of 16 bits, 4 bytes: sample frame 48000 starts at byte
    // 192000.
    std::size_t offset = static_cast<std::size_t>(firstSampleFrame) * 4;
    if (offset + static_cast<std::size_t>(size) > reference.size())
        return "the chunk runs past FFmpeg's decode, which ends at sample frame " +
               std::to_string(reference.size() / 4);
    const auto* want = reinterpret_cast<const std::uint8_t*>(reference.data()) + offset;
    for (int i = 0; i + 1 < size; i += 2) {
        if (std::abs(sample(delivered + i) - sample(want + i)) <= tolerance) continue;
        std::ostringstream where;
        where << "sample frame " << firstSampleFrame + i / 4 << ", channel " << i / 2 % 2 << ": delivered "
              << sample(delivered + i) << ", FFmpeg " << sample(want + i) << ", off by "
              << sample(delivered + i) - sample(want + i);
        return where.str();
    }
    return std::string();
}

}  // namespace reeltest
