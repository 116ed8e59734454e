#include "host/reelhost/arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

namespace reel {
namespace tool {

namespace {

const std::map<std::string, Command> commandNames = {
    {"probe", Command::Probe}, {"info", Command::Info},   {"frames", Command::Frames},
    {"audio", Command::Audio}, {"sheet", Command::Sheet},
};

// Which command takes which option; --server and --timeout go with every command.
bool optionApplies(const std::string& option, Command command) {
    if (option == "--server" || option == "--timeout") return true;
    switch (command) {
        case Command::Frames:
            return option == "--start" || option == "--count" || option == "--every" || option == "--out" ||
                   option == "--format";
        case Command::Audio:
            return option == "--start" || option == "--duration" || option == "--out";
        case Command::Sheet:
            return option == "--out" || option == "--columns" || option == "--rows";
        case Command::Probe:
        case Command::Info:
            return false;
    }
    return false;
}

// About three years: far beyond any media file, and small enough that a time in frames or
// sample frames stays a whole number of 64 bits.
constexpr double MaxSeconds = 1e8;

std::optional<double> parseSeconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < 0 || value > MaxSeconds) return std::nullopt;
    return value;
}

std::optional<long> parseCount(const std::string& text, long lowest, long highest) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < lowest || value > highest) return std::nullopt;
    return value;
}

// Stores one option's value; answers a usage error, or an empty text when it is stored.
std::string storeOption(const std::string& option, const std::string& value, ToolOptions& options) {
    if (option == "--out" || option == "--server") {
        if (value.empty()) return option + " needs a path";
        (option == "--out" ? options.out : options.serverPath) = value;
        return {};
    }
    if (option == "--format") {
        if (value == "png") options.format = ImageFormat::Png;
        else if (value == "bmp") options.format = ImageFormat::Bmp;
        else return "--format takes png or bmp, not '" + value + "'";
        return {};
    }
    if (option == "--count" || option == "--columns" || option == "--rows") {
        long highest = option == "--count" ? 100000000L : 20L;
        auto number = parseCount(value, 1, highest);
        if (!number) return option + " takes a whole number from 1 to " + std::to_string(highest) + ", not '" + value + "'";
        if (option == "--count") options.count = *number;
        else (option == "--columns" ? options.columns : options.rows) = static_cast<int>(*number);
        return {};
    }
    auto seconds = parseSeconds(value);
    if (!seconds) return option + " takes a number of seconds from 0 to 100000000, not '" + value + "'";
    if (option == "--start") options.start = *seconds;
    if (option == "--duration" || option == "--every" || option == "--timeout") {
        if (*seconds <= 0) return option + " must be more than 0 seconds";
        if (option == "--duration") options.duration = seconds;
        if (option == "--every") options.every = seconds;
        if (option == "--timeout") options.timeoutSeconds = *seconds;
    }
    return {};
}

bool isKnownOption(const std::string& option) {
    static const char* const known[] = {"--server", "--timeout", "--start", "--count", "--every", "--duration",
                                        "--out",    "--format",  "--columns", "--rows"};
    for (const char* name : known)
        if (option == name) return true;
    return false;
}

}  // namespace

ParsedArguments parseArguments(const std::vector<std::string>& arguments) {
    ParsedArguments parsed;
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> given;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            parsed.helpWanted = true;
            return parsed;
        }
        if (argument == "--") {
            words.insert(words.end(), arguments.begin() + static_cast<long>(i) + 1, arguments.end());
            break;
        }
        if (argument.size() < 2 || argument[0] != '-') {
            words.push_back(argument);
            continue;
        }
        std::string option = argument;
        std::string value;
        auto equals = argument.find('=');
        if (equals != std::string::npos) {
            option = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        if (!isKnownOption(option)) {
            parsed.error = "unknown option '" + option + "'";
            return parsed;
        }
        if (equals == std::string::npos) {
            if (i + 1 == arguments.size()) {
                parsed.error = option + " needs a value";
                return parsed;
            }
            value = arguments[++i];
        }
        given.emplace_back(option, value);
    }

    if (words.empty()) {
        parsed.error = "no command given";
        return parsed;
    }
    auto command = commandNames.find(words[0]);
    if (command == commandNames.end()) {
        parsed.error = "unknown command '" + words[0] + "'";
        return parsed;
    }
    ToolOptions& options = parsed.options;
    options.command = command->second;
    if (words.size() < 2) {
        parsed.error = words[0] + " needs a media file";
        return parsed;
    }
    if (words.size() > 2) {
        parsed.error = "unexpected argument '" + words[2] + "'";
        return parsed;
    }
    options.file = words[1];
    for (const auto& [option, value] : given) {
        if (!optionApplies(option, options.command)) {
            parsed.error = option + " does not go with " + words[0];
            return parsed;
        }
        parsed.error = storeOption(option, value, options);
        if (!parsed.error.empty()) return parsed;
    }
    bool needsOut = options.command == Command::Frames || options.command == Command::Audio ||
                    options.command == Command::Sheet;
    if (needsOut && options.out.empty()) parsed.error = words[0] + " needs --out";
    return parsed;
}

std::string usageText() {
    return R"(Usage: reelhost [--server PATH] [--timeout SECONDS] COMMAND FILE [OPTIONS]

Imports media through reelport, as a host application does.

Commands:
  probe FILE    whether reelport can import FILE (its probe mode's verdict), and what
                reelport reports when it opens FILE
  info FILE     what reelport reports when it opens FILE: duration, streams, the video
                and the audio format
  frames FILE --out DIR [--start T] [--count N] [--every S] [--format png|bmp]
                writes frames as images named by their time stamps, from T seconds
                (default 0): N frames (default: to the end), one every S seconds
                (default: every frame)
  audio FILE --out FILE.wav [--start T] [--duration S]
                writes the PCM from T seconds, S seconds long (default: to the end)
  sheet FILE --out FILE.png [--columns C] [--rows R]
                a contact sheet of C x R frames (default 4 x 4, at most 20 x 20) spread
                evenly over the file, each labelled with its time

Options for every command:
  --server PATH      the reelport program (default: reelport beside reelhost)
  --timeout SECONDS  how long one answer of reelport may take (default 30)
  --help             this text

Exit codes:
  0  success (probe: the file can be imported)
  1  usage error, or a request beyond the file (a start after its end)
  2  the file is missing or cannot be read
  3  the file cannot be imported, or lacks the video or audio asked for
  4  reelport failed: it would not start, died, timed out or refused a command
  5  an output file or folder cannot be written
)";
}

}  // namespace tool
}  // namespace reel
