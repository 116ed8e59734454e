/*
 * Writes times as text for file names and labels. Seconds are rounded to the smallest unit shown
 * before being split, so carries come out right: 59.9996 s becomes 60000 ms and reads as one
 * minute, never as 60 seconds.
 */
#include "host/reelhost/time_text.h"

#include <cmath>
#include <cstdio>

namespace reel {
namespace tool {

namespace {

// Whole units of 1/perSecond, never negative.
long long units(double seconds, long long perSecond) {
    // The comparison is false for NaN as well, which therefore gives 0.
    return seconds > 0 ? std::llround(seconds * static_cast<double>(perSecond)) : 0;
}

}  // namespace

std::string frameFileStem(double seconds) {
    long long ms = units(seconds, 1000);
    char text[64];
    // 3725.5 s is 3725500 ms and gives "frame-01-02-05.500".
    std::snprintf(text, sizeof text, "frame-%02lld-%02lld-%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    return text;
}

std::string clockText(double seconds) {
    // 75.5 s is 7550 hundredths and gives "1:15.50"; 3725.5 s has an hour and gives "1:02:05.50".
    long long cs = units(seconds, 100);
    long long hours = cs / 360000;
    char text[64];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld", hours, cs / 6000 % 60, cs / 100 % 60, cs % 100);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", cs / 6000, cs / 100 % 60, cs % 100);
    return text;
}

}  // namespace tool
}  // namespace reel
