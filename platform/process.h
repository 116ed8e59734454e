#pragma once
// Child processes started from an argument vector (never through a shell), and watching
// another process's life.
//
// A ChildProcess owns its child: the child is reaped by hasExited()/waitForExit(), and a
// child still running when its owner is destroyed is killed and reaped then, so no owner
// ever leaves a zombie. Owners are move-only and used from one thread.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/unique_handle.h"

namespace platform {

struct ExitStatus {
    bool exited = false;  // true: ended by exit() with `code`; false: killed by `signal`
    int code = 0;         // 0 to 255
    int signal = 0;
};

struct SpawnRequest {
    std::vector<std::string> arguments;  // arguments[0] is the program's path
    std::string workingDirectory;        // empty: the parent's
    bool captureStdout = false;          // standard output on a pipe the parent reads
    bool stderrToStdout = false;         // standard error where standard output goes
    int channel = -1;                    // a descriptor to hand the child as its descriptor 3
};

class ChildProcess {
public:
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // Read end of the child's standard output; -1 unless captured.
    int stdoutFd() const { return stdout_.get(); }
    // A descriptor that polls readable once the child has ended (for waiting with poll()).
    int exitFd() const { return pidfd_.get(); }

    // True once the child has ended; reaps it. Never blocks.
    bool hasExited();
    // Waits up to timeoutMs (negative: without limit) for the end; reaps the child.
    std::optional<ExitStatus> waitForExit(int timeoutMs);
    // Kills the child (if it still runs) and reaps it.
    void killAndReap();

private:
    friend std::optional<ChildProcess> spawnProcess(const SpawnRequest& request);
    friend class Launcher;
    ChildProcess(pid_t pid, UniqueFd pidfd, UniqueFd stdoutRead);
    bool reap(int options);
    void reapGroupRest() const;

    pid_t pid_ = -1;
    UniqueFd pidfd_;
    UniqueFd stdout_;
    std::optional<ExitStatus> status_;
};

// Starts the program with the child's standard input on /dev/null and its standard error
// shared with the parent. Fails (nothing runs) when the program cannot be executed or the
// working directory does not exist.
std::optional<ChildProcess> spawnProcess(const SpawnRequest& request);

// The folder of the running program (from /proc/self/exe), without a trailing '/'.
std::string currentExecutableDirectory();

// This process's id.
int currentProcessId();

// Reaps every child that has ended, also those no ChildProcess owns (children a launcher left
// to this process). A ChildProcess whose child is reaped here finds it ended, without its
// exit status. Never blocks.
void reapEndedChildren();

// Watches a process that is not our child (the host) without being fooled by pid reuse:
// the pid is pinned with a pidfd when the watch is made.
class ProcessWatch {
public:
    // A pid of 0 or below, or one that cannot be opened, gives a watch that reports gone.
    static ProcessWatch open(int pid);
    bool isAlive() const;

private:
    explicit ProcessWatch(UniqueFd pidfd) : pidfd_(std::move(pidfd)) {}
    UniqueFd pidfd_;
};

}  // namespace platform
