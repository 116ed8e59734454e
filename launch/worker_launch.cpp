/*
 * Sends the start of workers, and the limit on waiting for them, through one current WorkerLaunch
 * per process. The free functions look it up at each call, so installing another launch redirects
 * later starts and waits. start() tries a fork of the warm launcher where that applies and
 * otherwise spawns directly.
 */
#include "launch/worker_launch.h"

#include <cmath>

#include "contract/settings.h"
#include "contract/worker_contract.h"
#include "platform/trace.h"

namespace reel {

namespace {

WorkerLaunch*& installed() {
    static WorkerLaunch* launch = nullptr;
    return launch;
}

}  // namespace

std::string WorkerProgram() { return platform::currentExecutableDirectory() + "/" + contract::kWorkerProgram; }

platform::WaitLimit WorkerLaunch::waitLimit() const {
    // Rounded up, so that a small setting does not become no time: 0.0004 s gives 1 ms, not 0.
    const double seconds = *contract::settingValue(contract::Setting::StallSeconds);
    return {host_, static_cast<int>(std::ceil(seconds * 1000.0))};
}

std::optional<platform::ChildProcess> WorkerLaunch::start(const std::vector<std::string>& arguments,
                                                          const std::string& workingDirectory, bool captureOutput) {
    platform::SpawnRequest request;
    request.arguments = arguments;
    request.workingDirectory = workingDirectory;
    request.captureStdout = captureOutput;
    request.endsWithParent = true;
    // The launcher runs its own main whatever arguments[0] names, so another program must not go
    // this way.
    if (warm_ && !arguments.empty() && arguments[0] == WorkerProgram()) {
        if (!launcher_ || !launcher_->alive()) launcher_ = platform::Launcher::start(WorkerProgram());
        if (launcher_) {
            if (std::optional<platform::ChildProcess> child = launcher_->spawn(request)) return child;
            platform::trace("the warm launcher started no worker; starting it directly");
        }
    }
    return platform::spawnProcess(request);
}

WorkerLaunch& CurrentWorkerLaunch() {
    static WorkerLaunch direct;
    return installed() ? *installed() : direct;
}

// Installations nest: each remembers the one before, so they must end in reverse order.
InstalledWorkerLaunch::InstalledWorkerLaunch(WorkerLaunch& launch) : before_(installed()) { installed() = &launch; }

InstalledWorkerLaunch::~InstalledWorkerLaunch() { installed() = before_; }

std::optional<platform::ChildProcess> CreateChildProcess(const std::vector<std::string>& arguments,
                                                         const std::string& workingDirectory, bool captureOutput) {
    return CurrentWorkerLaunch().start(arguments, workingDirectory, captureOutput);
}

platform::WaitLimit WorkerWaitLimit() { return CurrentWorkerLaunch().waitLimit(); }

}  // namespace reel
