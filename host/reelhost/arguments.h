#pragma once
// reelhost's command line: one command, one media file, and options in any order.
//   reelhost [--server PATH] [--timeout SECONDS] COMMAND FILE [OPTIONS]

#include <optional>
#include <string>
#include <vector>

namespace reel {
namespace tool {

enum class Command { Probe, Info, Frames, Audio, Sheet };

enum class ImageFormat { Png, Bmp };

struct ToolOptions {
    Command command = Command::Info;
    std::string file;
    std::string out;                 // frames: a folder; audio and sheet: a file
    double start = 0.0;              // seconds
    std::optional<long> count;       // frames to write; none: to the end
    std::optional<double> every;     // seconds between written frames; none: every frame
    std::vector<double> at;          // frames: the times of the frames to write; empty: --start and on
    std::optional<double> duration;  // seconds of audio; none: to the end
    ImageFormat format = ImageFormat::Png;
    int columns = 4;
    int rows = 4;
    std::string serverPath;        // empty: reelport beside reelhost
    double timeoutSeconds = 30.0;  // how long one answer of reelport may take
};

struct ParsedArguments {
    bool helpWanted = false;  // --help anywhere: print usageText() and succeed
    std::string error;        // not empty: a usage error, said in one line
    ToolOptions options;      // meaningful when neither of the above
};

// Parses the arguments after the program's name.
ParsedArguments parseArguments(const std::vector<std::string>& arguments);

// The text of --help: commands, options and exit codes.
std::string usageText();

}  // namespace tool
}  // namespace reel
