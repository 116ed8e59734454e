#include "contract/worker_contract.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace reel::contract {

namespace {

std::string formatted(const char* format, double value) {
    char text[512];  // "%f" of the largest double takes 316 characters
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string formatStartTime(double seconds) {
    std::string text = formatted("%f", seconds);
    if (std::strtod(text.c_str(), nullptr) == seconds) return text;
    return formatted("%.17g", seconds);
}

double parseStartTime(const char* text) {
    const double seconds = std::atof(text);
    return std::isfinite(seconds) ? seconds : 0.0;
}

double reportedFrameRate(double rate) {
    return static_cast<double>(static_cast<float>(std::strtod(formatted("%f", rate).c_str(), nullptr)));
}

std::int64_t positionAt(double rate, double seconds) {
    constexpr double kLimit = 4.0e18;
    const double units = std::floor(rate * seconds + 0.5);
    if (!(seconds > 0.0) || !std::isfinite(units) || units <= 0.0) return 0;
    return units < kLimit ? static_cast<std::int64_t>(units) : static_cast<std::int64_t>(kLimit);
}

}  // namespace reel::contract
