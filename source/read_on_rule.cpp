#include "source/read_on_rule.h"

#include <algorithm>
#include <cmath>

namespace reel {

namespace {

// Before anything is measured, reading on may pass a second of frames.
constexpr double kFirstReachSeconds = 1.0;
// However cheap reading on is, a new run serves a jump of more than this.
constexpr double kLongestReachSeconds = 2.0;
// Reading on through sound costs little beside decoding it.
constexpr double kAudioReachSeconds = 10.0;

ReadPlan newRunOrNone(bool mayStartRun, std::int64_t start) {
    return mayStartRun ? ReadPlan{ReadFrom::NewRun, start} : ReadPlan{};
}

}  // namespace

std::int64_t reachFrames(const ReadCosts& costs, double frameRate) {
    if (costs.runMs <= 0 || costs.frameMs <= 0) return std::llround(kFirstReachSeconds * frameRate);
    const double longest = kLongestReachSeconds * frameRate;
    return std::llround(std::clamp(costs.runMs / costs.frameMs, 1.0, std::max(1.0, longest)));
}

ReadPlan planVideoRead(const VideoRead& read, const RunStream& run, const ReadCosts& costs) {
    if (read.cached) return {ReadFrom::Cache, 0};
    const std::int64_t reach = reachFrames(costs, read.frameRate);
    if (run.active && read.wanted >= run.position && read.wanted - run.position <= reach) return {ReadFrom::ReadOn, 0};
    const bool stepBack = read.wanted < read.lastGiven && read.lastGiven - read.wanted <= kStepBackWindow;
    if (!stepBack) return newRunOrNone(read.mayStartRun, read.wanted);
    // As far back as one new run's worth of frames, and no more than the cache holds.
    const auto room = static_cast<std::int64_t>(read.cacheCapacity);
    const std::int64_t before = std::clamp<std::int64_t>(reach, 0, std::max<std::int64_t>(0, room - 1));
    return newRunOrNone(read.mayStartRun, std::max<std::int64_t>(0, read.wanted - before));
}

ReadPlan planAudioRead(const AudioRead& read, const RunStream& run) {
    const bool reachable =
        run.active && read.wanted >= run.position &&
        (read.firstSinceSeek ? read.runUntouched && read.wanted == run.position
                             : read.wanted - run.position <= std::llround(kAudioReachSeconds * read.sampleRate));
    return reachable ? ReadPlan{ReadFrom::ReadOn, 0} : newRunOrNone(read.mayStartRun, read.wanted);
}

}  // namespace reel
