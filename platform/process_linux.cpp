#include "platform/process.h"

#include "platform/descriptors_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>
#include <utility>

extern char** environ;

namespace platform {

bool ChildProcess::reap(int options) {
    if (status_) return true;
    if (pid_ <= 0) return true;
    siginfo_t info{};
    int result;
    // Waited for through its pidfd, so that a pid used again by another child can never be
    // waited for in its place.
    do {
        result = waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | options);
    } while (result < 0 && errno == EINTR);
    if (result == 0 && info.si_pid == 0) return false;  // still running
    ExitStatus status;
    if (result == 0 && info.si_code == CLD_EXITED) {
        status.exited = true;
        status.code = info.si_status;
    } else if (result == 0) {
        status.signal = info.si_status;
    }
    // Also when the wait failed: the child was reaped elsewhere (reapEndedChildren) and its
    // status is not known.
    status_ = status;
    return true;
}

bool ChildProcess::hasExited() { return reap(WNOHANG); }

std::optional<ExitStatus> ChildProcess::waitForExit(int timeoutMs) {
    if (status_) return status_;
    if (timeoutMs < 0) {
        reap(0);
        return status_;
    }
    pollfd entry{pidfd_.get(), POLLIN, 0};
    int ready;
    do {
        ready = poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (!reap(WNOHANG)) return std::nullopt;
    return status_;
}

namespace {

// Members of the group `leader` led that it left behind are this process's children when it
// is their subreaper; they were killed with the group, or die with their parent.
void reapGroupRest(pid_t leader) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    siginfo_t info{};
    while (waitid(P_PGID, static_cast<id_t>(leader), &info, WEXITED | WNOHANG) == 0) {
        if (info.si_pid == 0) {
            if (std::chrono::steady_clock::now() > deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        info = siginfo_t{};
    }
}

}  // namespace

void ChildProcess::killAndReap() {
    if (pid_ <= 0 || status_) return;
    // Signalled through its pidfd alone: a pid may name another process once the child has
    // been reaped elsewhere (reapEndedChildren), a pidfd never does.
    const bool unreaped = syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0) == 0;
    // A child that leads a process group of its own (a split worker) takes the group with it.
    // While the child is not reaped, no other group can have its id.
    if (unreaped) kill(-pid_, SIGKILL);
    reap(0);
    reapGroupRest(pid_);
}

namespace {

// posix_spawn's attribute and file-action objects, freed on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    SpawnSetup() { posix_spawn_file_actions_init(&actions); }
    ~SpawnSetup() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

std::optional<ChildProcess> spawnProcess(const SpawnRequest& request) {
    if (request.arguments.empty()) return std::nullopt;
    UniqueFd readEnd, writeEnd;
    if (request.captureStdout && !makePipe(readEnd, writeEnd)) return std::nullopt;
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (request.captureStdout)
        posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), 1);
    else
        posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    if (request.stderrToStdout) posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
    if (request.channel >= 0) posix_spawn_file_actions_adddup2(&setup.actions, request.channel, 3);
    if (!request.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, request.workingDirectory.c_str());

    std::vector<char*> argv;
    for (const auto& argument : request.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    // glibc reports a failed exec or chdir as the result of posix_spawn itself.
    if (posix_spawn(&pid, argv[0], &setup.actions, nullptr, argv.data(), environ) != 0) return std::nullopt;
    UniqueFd pidfd(openPidfd(pid));
    if (!pidfd) {
        // Not reaped yet, so the pid is still the child's: ended here, since without a pidfd
        // it could not be signalled safely later.
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        return std::nullopt;
    }
    return ChildProcess(pid, std::move(pidfd), std::move(readEnd));
}

std::string currentExecutableDirectory() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return ".";
    std::string path(buffer, static_cast<std::size_t>(length));
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int currentProcessId() { return static_cast<int>(getpid()); }

void reapEndedChildren() {
    siginfo_t info{};
    while (waitid(P_ALL, 0, &info, WEXITED | WNOHANG) == 0 && info.si_pid != 0) info = siginfo_t{};
}

ProcessWatch ProcessWatch::open(std::int32_t pid) {
    if (pid <= 0) return ProcessWatch(UniqueFd());
    return ProcessWatch(UniqueFd(openPidfd(pid)));
}

// A pid needs nothing handed to the child: SpawnRequest::passWatchToken changes nothing here.
std::int32_t ProcessWatch::tokenForChildren() { return static_cast<std::int32_t>(getpid()); }

NativeHandle ProcessWatch::exitHandle() const { return pidfd_.get(); }

bool ProcessWatch::isAlive() const {
    if (!pidfd_) return false;
    pollfd entry{pidfd_.get(), POLLIN, 0};
    int ready;
    do {
        ready = poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 0;
}

}  // namespace platform
