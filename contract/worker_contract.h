#pragma once
// What reelport and reeldeck must compute alike from what crosses the worker's command line
// and report: the start time's text and the position of a time on a frame or sample
// timeline. No FFmpeg here; pure functions, callable from any thread.

#include <cstdint>
#include <string>

namespace reel::contract {

// The text of a start time for -t: six decimals where they name the time exactly ("0.000000",
// "12.500000"), else the shortest text that reads back as the same double, so that both
// programs position a run from the same number.
std::string formatStartTime(double seconds);
// The seconds of a -t value: what atof reads; 0.0 for text that is not a finite number.
// Reads formatStartTime's text back exactly.
double parseStartTime(const char* text);

// The frame rate as reelport holds it after reading the report: printed with six decimals,
// read back as a 32-bit float. Positions of start times are counted with this value on both
// sides, so that a seek's first frame is stamped with the frame the worker delivers.
double reportedFrameRate(double rate);

// The position of `seconds` on a timeline of `rate` units per second: rate x seconds rounded
// to the nearest unit, halves up. 0 for a time at or before the start, or when the product is
// not a finite number; at most 4e18, beyond the end of any stream.
std::int64_t positionAt(double rate, double seconds);

}  // namespace reel::contract
