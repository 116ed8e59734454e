// Windows has no fork, so there is no warm launcher: every call reports it not available,
// and reelport starts each worker directly, as it does where a launcher is gone.

#include "platform/launcher.h"

namespace platform {

std::optional<Launcher> Launcher::start(const std::string&) { return std::nullopt; }

std::optional<ChildProcess> Launcher::spawn(const SpawnRequest&) { return std::nullopt; }

bool Launcher::alive() { return false; }

bool isLaunchChannel(int) { return false; }

// Never reached (no channel is ever handed over); it ends at once as when the channel closes.
int serveLaunches(int, int (*)(int, char**)) { return 0; }

}  // namespace platform
