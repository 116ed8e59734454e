#include "platform/confinement.h"

// Builds without confinement: configured off, or a system that has no such filter.

namespace platform {

bool confinementBuilt() { return false; }
bool memoryCeilingAvailable() { return false; }
std::uint64_t physicalMemoryBytes() { return 0; }
bool confineProcess(const ConfinementLimits&, std::string& problem) {
    problem = "built without confinement";
    return false;
}

}  // namespace platform
