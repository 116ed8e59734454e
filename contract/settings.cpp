/*
 * Holds the table of settings and turns environment text into numbers. settingValue looks up the
 * setting's row, passes the variable's text to parseSetting, and uses the row's fallback when
 * nothing acceptable comes back, so refused text and an unset variable end alike.
 */
#include "contract/settings.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace reel::contract {

const SettingSpec kSettings[4] = {
    {Setting::StallSeconds, "REEL_STALL_SECONDS", "seconds", false, 0.001, 86400.0, 30.0},
    {Setting::CacheMebibytes, "REEL_CACHE_MB", "MiB", true, 0.0, 16777216.0, 64.0},
    {Setting::WorkerMemoryMebibytes, "REEL_WORKER_MEMORY_MB", "MiB", true, 1.0, 16777216.0, std::nullopt},
    {Setting::Confine, "REEL_CONFINE", "0 or 1", true, 0.0, 1.0, 1.0},
};

// The enum value is the index, so the rows of kSettings must stay in the enum's order.
const SettingSpec& specOf(Setting setting) { return kSettings[static_cast<std::size_t>(setting)]; }

std::optional<double> parseSetting(const SettingSpec& spec, const char* text) {
    if (!text || !*text) return std::nullopt;
    // Digits, and a decimal point where fractions are taken: no sign, blank, exponent or hex,
    // which strtod would otherwise read.
    const std::size_t digits = std::strspn(text, "0123456789");
    const char* rest = text + digits;
    if (!spec.wholeNumber && *rest == '.') rest += 1 + std::strspn(rest + 1, "0123456789");
    // Refuses leftover text, empty digits and a lone point. With fractions taken, ".5" and "5."
    // pass; for a whole number "1.5" stops at the point and is refused.
    if (*rest != '\0' || rest == text || (rest == text + 1 && *text == '.')) return std::nullopt;
    const double value = std::strtod(text, nullptr);
    if (!std::isfinite(value) || value < spec.least || value > spec.most) return std::nullopt;
    return value;
}

std::optional<double> settingValue(Setting setting) {
    const SettingSpec& spec = specOf(setting);
    if (std::optional<double> value = parseSetting(spec, std::getenv(spec.name))) return value;
    return spec.fallback;
}

}  // namespace reel::contract
