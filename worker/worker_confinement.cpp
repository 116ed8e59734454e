/*
 * Decides whether the worker is confined and with how much memory, then confines it. confineWorker
 * does not consult confinementOn itself, so its caller must ask first. memoryCeiling works only
 * from its arguments; confineWorker supplies the machine's memory and the environment's text.
 */
#include "worker/worker_confinement.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "contract/settings.h"
#include "platform/confinement.h"
#include "platform/trace.h"

namespace reeldeck {

using reel::contract::kMebibyte;

namespace {
constexpr std::uint64_t kGibibyte = 1024 * kMebibyte;
}  // namespace

std::uint64_t memoryCeiling(std::uint64_t physicalBytes, const char* setting) {
    using reel::contract::Setting;
    // A parsed setting returns before the clamp, so it may lie outside 1 to 16 GiB.
    if (std::optional<double> mebibytes = parseSetting(specOf(Setting::WorkerMemoryMebibytes), setting))
        return static_cast<std::uint64_t>(*mebibytes) * kMebibyte;
    // 8 GiB of memory gives 4 GiB, 64 GiB gives 16, and an unknown size (0) gives 1.
    return std::clamp(physicalBytes / 2, kGibibyte, 16 * kGibibyte);
}

bool confinementOn() {
    // Tested first, so such a build traces this reason whatever the setting says.
    if (!platform::confinementBuilt()) {
        platform::trace("confinement is off: built without it");
        return false;
    }
    if (*reel::contract::settingValue(reel::contract::Setting::Confine) == 0.0) {
        platform::trace("confinement is off: REEL_CONFINE=0");
        return false;
    }
    return true;
}

StepResult confineWorker() {
    platform::ConfinementLimits limits;
    limits.memoryBytes = memoryCeiling(platform::physicalMemoryBytes(), std::getenv(specOf(reel::contract::Setting::WorkerMemoryMebibytes).name));
    std::string problem;
    if (!platform::confineProcess(limits, problem))
        return StepResult::failure("ERROR: Can't confine the worker: " + problem);
    platform::trace("confined; memory ceiling %llu MiB",
                    static_cast<unsigned long long>(limits.memoryBytes / kMebibyte));
    return StepResult::success();
}

}  // namespace reeldeck
