#include "worker/worker_confinement.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/confinement.h"
#include "platform/trace.h"

namespace reeldeck {

namespace {
constexpr std::uint64_t kMebibyte = 1024 * 1024;
constexpr std::uint64_t kGibibyte = 1024 * kMebibyte;
}  // namespace

std::uint64_t memoryCeiling(std::uint64_t physicalBytes, const char* setting) {
    if (setting) {
        char* end = nullptr;
        const unsigned long long mebibytes = std::strtoull(setting, &end, 10);
        if (end != setting && *end == '\0' && mebibytes > 0 && setting[0] != '-')
            return std::min<std::uint64_t>(mebibytes, UINT64_MAX / kMebibyte) * kMebibyte;
    }
    return std::clamp(physicalBytes / 2, kGibibyte, 16 * kGibibyte);
}

bool confinementOn() {
    if (!platform::confinementBuilt()) {
        platform::trace("confinement is off: built without it");
        return false;
    }
    const char* switchedOff = std::getenv("REEL_CONFINE");
    if (switchedOff && std::strcmp(switchedOff, "0") == 0) {
        platform::trace("confinement is off: REEL_CONFINE=0");
        return false;
    }
    return true;
}

StepResult confineWorker() {
    platform::ConfinementLimits limits;
    limits.memoryBytes = memoryCeiling(platform::physicalMemoryBytes(), std::getenv("REEL_WORKER_MEMORY_MB"));
    std::string problem;
    if (!platform::confineProcess(limits, problem))
        return StepResult::failure("ERROR: Can't confine the worker: " + problem);
    platform::trace("confined; memory ceiling %llu MiB",
                    static_cast<unsigned long long>(limits.memoryBytes / kMebibyte));
    return StepResult::success();
}

}  // namespace reeldeck
