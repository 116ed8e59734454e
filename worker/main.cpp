// reeldeck: opens one media file with FFmpeg and either prints its properties report (-i)
// or streams its decoded pictures and sound into two named pipes (-r); see worker_main.h.
// Started by reelport as its warm launcher, it starts each probe and run as a fork of itself.

#include <cstring>

#include "platform/launcher.h"
#include "platform/runtime.h"
#include "worker/worker_main.h"

int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], platform::kLauncherRole) == 0 && platform::isLaunchChannel(3)) {
        return platform::serveLaunches(3, reeldeck::runWorker);
    }
    platform::ProgramArguments arguments(argc, argv);
    return reeldeck::runWorker(arguments.count(), arguments.values());
}
