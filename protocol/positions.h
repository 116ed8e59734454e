#pragma once
// How a time becomes a position on a timeline, and a position the time that stamps it: the
// rules by which reelport picks the frame a seek delivers (and reeldeck where a run starts)
// and stamps what it delivers, and by which a host knows ahead of a read which frame a time
// names. Pure functions, callable from any thread.

#include <cstdint>

namespace reel {

// The position of `seconds` on a timeline of `rate` units per second: rate x seconds rounded
// to the nearest unit, halves up. 0 for a time at or before the start, or when the product is
// not a finite number; at most 4e18, beyond the end of any stream. A host counts frames with
// the frameRate that GetVideoFormat reports, which is the rate reelport counts with.
std::int64_t positionAt(double rate, double seconds);

// The seconds that stamp position `position` of a timeline of `rate` units per second: the one
// clock by which reelport stamps every frame and chunk.
constexpr double secondsAt(double rate, std::int64_t position) { return static_cast<double>(position) / rate; }

}  // namespace reel
