/*
 * Helpers the commands share: they turn options into session settings, check that a video stream
 * is usable, and word the failures and times the user sees.
 */
#include <cmath>
#include <cstdio>

#include "host/reelhost/commands.h"

namespace reel {
namespace tool {

host::SessionOptions sessionOptionsFrom(const ToolOptions& options) {
    host::SessionOptions session;
    session.serverPath = options.serverPath;
    // Capped at one day, 86400000 ms, which fits a 32-bit int; 2.5 s becomes 2500.
    session.responseTimeoutMs = static_cast<int>(std::lround(std::fmin(options.timeoutSeconds, 86400.0) * 1000));
    return session;
}

const StreamDescription* requireVideo(const Import& import, Failure& failure) {
    const StreamDescription* video = import.video();
    if (!video) {
        failure = {kExitNotImportable, import.path() + " has no video"};
        return nullptr;
    }
    const VideoFormat& format = video->video;
    // Written as !(rate > 0) so that NaN is refused as well. Callers divide by the rate without
    // checking it again.
    if (format.width <= 0 || format.height <= 0 || !(format.frameRate > 0)) {
        failure = {kExitNotImportable, import.path() + ": reelport reports video of " + std::to_string(format.width) +
                                           "x" + std::to_string(format.height) + " pixels at " +
                                           std::to_string(format.frameRate) + " frames per second"};
        return nullptr;
    }
    return video;
}

// With a start time the request is at fault and the code is kExitUsage; from the very beginning,
// the file simply yielded nothing, which is kExitNotImportable.
Failure nothingFrom(const Import& import, double start, const std::string& what) {
    if (start > 0)
        return {kExitUsage, "no " + what + " at or after " + secondsText(start) + " (" + import.path() + " lasts " +
                                secondsText(import.duration()) + ")"};
    return {kExitNotImportable, "reelport delivered no " + what + " from " + import.path()};
}

std::string secondsText(double seconds) {
    char text[64];
    // Always three decimals; snprintf cuts a text too long for the buffer and still terminates it.
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

}  // namespace tool
}  // namespace reel
