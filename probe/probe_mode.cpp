#include "probe/probe_mode.h"

#include "probe/property_corrections.h"
#include "probe/video_properties.h"

namespace reel {

namespace {

// White space of the default locale, and the quotes a user may have put around the path.
bool isBlankOrQuote(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case '"':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<std::string> ProbeModePath(const std::string& tail) {
    if (tail.compare(0, 3, "-i ") != 0) return std::nullopt;
    std::size_t begin = 3;
    while (begin < tail.size() && isBlankOrQuote(tail[begin])) ++begin;
    std::size_t end = tail.size();
    while (end > begin && isBlankOrQuote(tail[end - 1])) --end;
    return tail.substr(begin, end - begin);
}

std::optional<int> RunProbeMode(const std::string& tail) {
    std::optional<std::string> path = ProbeModePath(tail);
    if (!path) return std::nullopt;
    // A path longer than the record's 4095 characters fails the probe rather than being cut
    // to the name of another file.
    VideoProperties properties{};
    if (!GetVideoProperties(path->c_str(), properties)) return 0;
    return IsVideoSupported(properties);
}

}  // namespace reel
