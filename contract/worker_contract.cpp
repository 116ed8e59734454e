/*
 * Builds the command line that asks a worker for a run, and writes and reads the text forms that
 * cross between processes. runFrom makes a request from start positions, and streamArguments
 * flattens it into option and value pairs. The formatting and parsing functions come in pairs, so
 * a change to one side's text form needs the same change on the other.
 */
#include "contract/worker_contract.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace reel::contract {

namespace {

std::string formatted(const char* format, double value) {
    char text[512];  // "%f" of the largest double takes 316 characters
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string option(char letter) { return std::string{'-', letter}; }

}  // namespace

std::vector<std::string> reportOptions() { return {option(kReportOption)}; }

RunRequest runFrom(const std::string& path, const StartPositions& start, double videoRate, double audioRate) {
    RunRequest request;
    request.path = path;
    // The video rate decides when it is above zero, then the audio rate; with neither, the run
    // starts at 0.
    request.startSeconds = videoRate > 0.0   ? secondsAt(videoRate, start.frame)
                           : audioRate > 0.0 ? secondsAt(audioRate, start.sample)
                                             : 0.0;
    request.start = start;
    return request;
}

std::vector<std::string> streamArguments(const RunRequest& request, const std::string& videoPipe,
                                         const std::string& audioPipe) {
    std::vector<std::string> arguments = {option(kStreamOption), request.path,
                                          option(kStartOption),  formatStartTime(request.startSeconds),
                                          option(kPipesOption),  videoPipe + kPipeNameSeparator + audioPipe};
    const RingLayout& ring = request.ring;
    // From here on an option is added only when its field is set, so a plain request yields just
    // the six arguments above.
    if (ring.slots > 0)
        arguments.insert(arguments.end(),
                         {option(kRingOption), formatTimestamps({ring.slots, ring.width, ring.height})});
    if (request.start)
        arguments.insert(arguments.end(),
                         {option(kPositionsOption), formatTimestamps({request.start->frame, request.start->sample})});
    if (!request.falseRestarts.empty())
        arguments.insert(arguments.end(), {option(kFalseRestartsOption), formatTimestamps(request.falseRestarts)});
    if (request.seekable) arguments.insert(arguments.end(), {option(kSeekableOption), "1"});
    return arguments;
}

std::string formatTimestamps(const std::vector<std::int64_t>& timestamps) {
    std::string text;
    for (const std::int64_t timestamp : timestamps) text += (text.empty() ? "" : ",") + std::to_string(timestamp);
    return text;
}

// Reads up to the first thing that is no number and keeps what came before: "5,7,x" gives 5 and 7,
// and empty text gives an empty list. `text` must not be null.
std::vector<std::int64_t> parseTimestamps(const char* text) {
    std::vector<std::int64_t> timestamps;
    for (const char* at = text; *at;) {
        char* end = nullptr;
        const long long value = std::strtoll(at, &end, 10);
        if (end == at) break;
        timestamps.push_back(value);
        if (*end != ',') break;
        at = end + 1;
    }
    return timestamps;
}

std::string formatStartTime(double seconds) {
    std::string text = formatted("%f", seconds);
    // Six decimals are kept only if they read back to the same double: 0.5 stays "0.500000", while
    // a third would come back changed and so takes 17 significant digits, which restore any finite
    // double.
    if (std::strtod(text.c_str(), nullptr) == seconds) return text;
    return formatted("%.17g", seconds);
}

double parseStartTime(const char* text) {
    const double seconds = std::atof(text);
    // Text that is no number already reads as 0; this sends infinities and NaN there too.
    return std::isfinite(seconds) ? seconds : 0.0;
}

std::string reportLine(const char* key, const std::string& text) { return key + ("=" + text) + kLineEnd; }

std::string reportLine(const char* key, int number) { return reportLine(key, std::to_string(number)); }

std::string reportLine(const char* key, double number) { return reportLine(key, formatted("%f", number)); }

// The result points into `report`, so it lives no longer than that buffer, and it runs on past the
// end of the value's line.
const char* reportValue(const char* report, const char* key) {
    const std::string keyAndEquals = key + std::string("=");
    const char* at = std::strstr(report, keyAndEquals.c_str());
    return at ? at + keyAndEquals.size() : nullptr;
}

// Gives the rate as it stands after the "%f" text of a report line and a float: 30000/1001 becomes
// 29.970030, then the nearest float.
double reportedFrameRate(double rate) {
    return static_cast<double>(static_cast<float>(std::strtod(formatted("%f", rate).c_str(), nullptr)));
}

}  // namespace reel::contract
