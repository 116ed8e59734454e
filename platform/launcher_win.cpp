// Windows has no fork, so there is no warm launcher: every call reports it not available,
// and reelport starts each worker directly, as it does where a launcher is gone.

#include "platform/launcher.h"

#include <cstdio>

namespace platform {

std::optional<Launcher> Launcher::start(const std::string&) { return std::nullopt; }

std::optional<ChildProcess> Launcher::spawn(const SpawnRequest&) { return std::nullopt; }

bool Launcher::alive() { return false; }

bool isLaunchChannel(int) { return false; }

// Never reached (isLaunchChannel() is false); it fails rather than serve nothing.
int serveLaunches(int, int (*)(int, char**)) {
    std::fputs("ERROR: There is no warm launcher on Windows\n", stderr);
    return 1;
}

}  // namespace platform
