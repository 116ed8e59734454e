#include "platform/confinement.h"

// Builds without confinement: configured off, or a system that has no such filter.

namespace platform {

bool confinementBuilt() { return false; }
bool memoryCeilingAvailable() { return false; }
std::uint64_t physicalMemoryBytes() { return 0; }
ConfinementResult confineProcess(const ConfinementLimits&) { return {false, "built without confinement"}; }

}  // namespace platform
