#pragma once
// Starting reelport's workers: the worker program (reeldeck beside the running program),
// started directly or as a fork of a warm launcher (platform/launcher.h), and the limit on
// every wait of this process for a worker.
//
// A WorkerLaunch holds what that takes: whether the worker program starts from a warm
// launcher, the launcher itself (started at the first need, again after it has gone, and
// ended with its WorkerLaunch), and the host whose end ends every wait. The server owns one
// for its life and installs it (InstalledWorkerLaunch); a process that installs none (probe
// mode, a single probe, tests) gets a default one that starts workers directly and watches no
// host. Everything here is used from one thread.

#include <optional>
#include <string>
#include <vector>

#include "platform/launcher.h"
#include "platform/pipe_io.h"
#include "platform/process.h"

namespace reel {

// The worker program: reeldeck in the folder of the running program.
std::string WorkerProgram();

class WorkerLaunch {
public:
    // Starts workers directly and watches no host.
    WorkerLaunch() = default;
    WorkerLaunch(const WorkerLaunch&) = delete;
    WorkerLaunch& operator=(const WorkerLaunch&) = delete;

    // From now on the worker program starts as a fork of a warm launcher.
    void useWarmLauncher() { warm_ = true; }
    // From now on every wait also ends when the process of `hostExit` (an exit handle that
    // stays open as long as this object is used) ends.
    void watchHost(platform::NativeHandle hostExit) { host_ = hostExit; }

    // What ends a wait on a worker: the host's end, and the stall limit, REEL_STALL_SECONDS
    // (contract/settings.h), read at every call. A wait so ended counts as a worker that died,
    // and the worker is ended.
    platform::WaitLimit waitLimit() const;

    // Starts arguments[0] (a program path; no PATH search, no shell) with the rest as its
    // arguments, each passed as it is, in `workingDirectory`. The child's standard input is
    // /dev/null and its standard error is this process's; with `captureOutput` its standard
    // output goes to an anonymous pipe whose read end the returned object owns (stdoutFd()).
    // Nothing when the program cannot be run or the directory does not exist; nothing runs
    // then. The worker program runs as a fork of the warm launcher where that is in use; where
    // the launcher is gone or fails, it is started directly. On Windows every child ends with
    // this process, also when it is killed.
    std::optional<platform::ChildProcess> start(const std::vector<std::string>& arguments,
                                                const std::string& workingDirectory, bool captureOutput);

private:
    bool warm_ = false;
    std::optional<platform::Launcher> launcher_;
    platform::NativeHandle host_ = platform::FdTraits::invalid();
};

// The WorkerLaunch this process uses: the one installed last, else the default one.
WorkerLaunch& CurrentWorkerLaunch();

// Makes `launch` the current one while it lives; the one before comes back after it.
class InstalledWorkerLaunch {
public:
    explicit InstalledWorkerLaunch(WorkerLaunch& launch);
    ~InstalledWorkerLaunch();
    InstalledWorkerLaunch(const InstalledWorkerLaunch&) = delete;
    InstalledWorkerLaunch& operator=(const InstalledWorkerLaunch&) = delete;

private:
    WorkerLaunch* before_;
};

// The current launch's start() and waitLimit(), under the names the rest of reelport uses.
std::optional<platform::ChildProcess> CreateChildProcess(const std::vector<std::string>& arguments,
                                                         const std::string& workingDirectory, bool captureOutput);
platform::WaitLimit WorkerWaitLimit();

}  // namespace reel
