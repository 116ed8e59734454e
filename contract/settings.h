#pragma once
// The settings that reelport and reeldeck take from their environment, in one table: each
// one's name, unit, default and range, read by one parser. A setting that is unset, or whose
// text is no number of its kind within its range, takes its default. reeldeck inherits
// reelport's environment, so a setting made for reelport reaches its workers too.
//
// Pure functions and constants, but for settingValue, which reads the environment at every
// call (so a setting made while the process runs counts from then on). Any thread.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace reel::contract {

constexpr std::uint64_t kMebibyte = 1024 * 1024;

enum class Setting {
    StallSeconds,           // how long a worker may deliver nothing before it counts as stalled
    CacheMebibytes,         // the frame cache of each source; 0 keeps no frames
    WorkerMemoryMebibytes,  // the memory ceiling of a confined worker
    Confine,                // 0 runs the worker unconfined, for debugging
};

struct SettingSpec {
    Setting setting;
    const char* name;   // of the environment variable
    const char* unit;   // as the docs say it
    bool wholeNumber;   // only digits are taken; else digits with at most one decimal point
    double least;       // the range taken, both ends included
    double most;
    // The value of an unset or refused setting; none where the taker works its default out
    // (the worker's memory ceiling depends on the machine).
    std::optional<double> fallback;
};

// Every setting, in the order of the enum.
extern const SettingSpec kSettings[4];
const SettingSpec& specOf(Setting setting);

// The number that `text` gives `spec`; none for a null text, or text that is no number of
// the setting's kind within its range.
std::optional<double> parseSetting(const SettingSpec& spec, const char* text);

// The setting's value from the environment, else its fallback; none only where neither is.
std::optional<double> settingValue(Setting setting);

}  // namespace reel::contract
