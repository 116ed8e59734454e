// The parts of a ChildProcess that call no OS, the same on every system.

#include "platform/process.h"

#include <utility>

namespace platform {

ChildProcess::ChildProcess(ProcessId pid, UniqueFd pidfd, UniqueFd stdoutRead)
    : pid_(pid), pidfd_(std::move(pidfd)), stdout_(std::move(stdoutRead)) {}

// A moved-from optional would stay engaged, so the exchange empties it; with pid -1 the source's
// destructor then kills nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      stdout_(std::move(other.stdout_)),
      status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Must come before the members are overwritten, or the old child would run on without an
        // owner; blocks until it has ended.
        killAndReap();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::move(other.pidfd_);
        stdout_ = std::move(other.stdout_);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() { killAndReap(); }

void ChildProcess::disown() {
    // Linux's killAndReap() stops at this pid, Windows's at the emptied handle.
    pid_ = -1;
    pidfd_.reset();
    stdout_.reset();
    status_.reset();
}

}  // namespace platform
