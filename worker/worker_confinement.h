#pragma once
// The worker's confinement: once it holds its file and its pipes, a worker that a hostile
// file takes over can do no more than decode into them (platform/confinement.h).
//
// Turned off, for debugging only, by building with -DREEL_CONFINE=OFF or by starting the
// worker with REEL_CONFINE=0 in its environment; the trace then says so. The memory ceiling
// is half the machine's memory, at least 1 GiB and at most 16 GiB, or REEL_WORKER_MEMORY_MB
// mebibytes where that is set.

#include <cstdint>

#include "worker/output.h"

namespace reeldeck {

// The ceiling for a machine with `physicalBytes` of memory (0: unknown) and the setting's
// text (null when unset); a setting that is no positive number is ignored.
std::uint64_t memoryCeiling(std::uint64_t physicalBytes, const char* setting);

// Whether the worker is to be confined: built with confinement, and not turned off.
bool confinementOn();

// Confines the worker (when confinementOn()). Fails with an "ERROR: " line when it cannot
// be confined.
StepResult confineWorker();

}  // namespace reeldeck
