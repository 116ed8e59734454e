/*
 * Turns seconds into a rounded, bounded timeline unit.
 */
#include "protocol/positions.h"

#include <cmath>

namespace reel {

std::int64_t positionAt(double rate, double seconds) {
    constexpr double kLimit = 4.0e18;
    const double units = std::floor(rate * seconds + 0.5);
    // Written as a negation so that NaN seconds give 0 too.
    if (!(seconds > 0.0) || !std::isfinite(units) || units <= 0.0) return 0;
    return units < kLimit ? static_cast<std::int64_t>(units) : static_cast<std::int64_t>(kLimit);
}

}  // namespace reel
