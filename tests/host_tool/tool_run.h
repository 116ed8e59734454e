#pragma once
// Helpers for the reelhost tests: running the tool, what the host library receives for the
// same file (the reference every output is compared with), and reading image files back.

#include <memory>
#include <string>
#include <vector>

#include "host/host_session.h"
#include "test_support.h"

namespace reeltest {

// Runs reelhost from this build with `arguments`; `output` holds standard output and
// standard error together.
RunResult runTool(const std::vector<std::string>& arguments);

// The lines of `text`, without their line ends.
std::vector<std::string> linesOf(const std::string& text);

struct HostFrame {
    double time = 0.0;
    std::string bytes;  // bottom-up BGRA as delivered into the block
};

// A host session on the real reelport with one file opened and a reader for each stream.
class HostReference {
public:
    explicit HostReference(const std::string& path);
    bool ready() const { return ready_; }
    const reel::VideoFormat& video() const { return video_; }
    const reel::AudioFormat& audio() const { return audio_; }

    // Seeks to `seconds` (none when negative) and reads up to `count` frames.
    std::vector<HostFrame> framesFrom(double seconds, int count);
    // Seeks to `seconds` (none when negative) and reads the audio to its end.
    std::string audioFrom(double seconds);

private:
    std::unique_ptr<reel::host::HostSession> session_;
    bool ready_ = false;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    reel::VideoFormat video_;
    reel::AudioFormat audio_;
};

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::string bgra;  // top row first, as the ffmpeg tool decodes it
};

// A PNG file decoded by the ffmpeg command-line tool; its size from the IHDR chunk.
DecodedImage decodePng(const std::string& path);

// Empty when the colour of every pixel of `image` (top-down BGRA, alpha not compared) equals
// `frame` (bottom-up BGRA of the same size); otherwise where the first difference lies.
std::string colourDifference(const DecodedImage& image, const std::string& frame, int width, int height);

}  // namespace reeltest
