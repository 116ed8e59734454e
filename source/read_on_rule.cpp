/*
 * Decides where the next frame or sound comes from by weighing reading on against a jump. Both
 * plan functions turn to a jump only once reading on is ruled out, and jumpOrNone then prefers a
 * seek to a new run. Nothing is stored between calls.
 */
#include "source/read_on_rule.h"

#include <algorithm>
#include <cmath>

namespace reel {

namespace {

constexpr double kFirstSeekSeconds = 0.2;
constexpr double kFirstNewRunSeconds = 1.0;
// Reading on through sound costs little beside decoding it.
constexpr double kAudioReachSeconds = 10.0;

ReadPlan jumpOrNone(bool mayJump, bool canSeek, std::int64_t start) {
    if (!mayJump) return {};
    return {canSeek ? ReadFrom::Seek : ReadFrom::NewRun, start};
}

}  // namespace

double jumpFrames(const ReadCosts& costs, double frameRate, bool seek) {
    const double measured = seek ? costs.seekMs : costs.newRunMs;
    // The quotient needs both figures measured. Until then, 25 frames per second makes a seek
    // worth 5 frames and a new run 25.
    if (measured <= 0 || costs.frameMs <= 0) return (seek ? kFirstSeekSeconds : kFirstNewRunSeconds) * frameRate;
    return measured / costs.frameMs;
}

ReadPlan planVideoRead(const VideoRead& read, const RunStream& run, const ReadCosts& costs) {
    if (read.cached) return {ReadFrom::Cache, 0};
    const double fixed = jumpFrames(costs, read.frameRate, read.canSeek);
    // With a fixed cost of 5, wanted 130 and restart 100, a jump costs 35 frames: a run at 95
    // reads on, one at 94 does not.
    const double jump = fixed + static_cast<double>(std::max<std::int64_t>(0, read.wanted - read.restart));
    if (run.active && read.wanted >= run.position && static_cast<double>(read.wanted - run.position) <= jump)
        return {ReadFrom::ReadOn, 0};
    const bool stepBack = read.wanted < read.lastGiven && read.lastGiven - read.wanted <= kStepBackWindow;
    if (!stepBack) return jumpOrNone(read.mayJump, read.canSeek, read.wanted);
    // As far back as one jump's worth of frames, and no more than the cache holds.
    const auto room = static_cast<std::int64_t>(read.cacheCapacity);
    // A fixed cost of 5 goes back 8 frames if the cache has room. Room for 4 allows 3, so that the
    // wanted frame fits beside those before it.
    const std::int64_t back = std::clamp<std::int64_t>(std::max<std::int64_t>(std::llround(fixed), kStepBackWindow), 0,
                                                       std::max<std::int64_t>(0, room - 1));
    return jumpOrNone(read.mayJump, read.canSeek, std::max<std::int64_t>(0, read.wanted - back));
}

ReadPlan planAudioRead(const AudioRead& read, const RunStream& run) {
    // At 48000 Hz the run may stand up to 480000 sample frames short of the wanted one.
    const bool reachable =
        run.active && read.wanted >= run.position &&
        (read.firstSinceSeek ? read.runUntouched && read.wanted == run.position
                             : read.wanted - run.position <= std::llround(kAudioReachSeconds * read.sampleRate));
    return reachable ? ReadPlan{ReadFrom::ReadOn, 0} : jumpOrNone(read.mayJump, read.canSeek, read.wanted);
}

}  // namespace reel
