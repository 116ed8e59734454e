#pragma once
// Child processes started from an argument vector (never through a shell), and watching
// another process's life.
//
// A ChildProcess owns its child: the child is reaped by hasExited()/waitForExit(), and a
// child still running when its owner is destroyed is killed and reaped then, so no owner
// ever leaves a zombie. Owners are move-only and used from one thread.
//
// On Windows a child is started with CreateProcessW from a command line quoted by the
// Windows rules (every argument reaches the child's argv whole), each text read as UTF-8
// where it is valid UTF-8 and in the ANSI code page otherwise; it inherits only the handles
// the request names, and its end is seen through its process handle; nothing is reaped.

#if !defined(_WIN32)
#include <sys/types.h>
#endif

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_handle.h"

namespace platform {

#if defined(_WIN32)
using ProcessId = int;  // a Windows process id; they stay below 2^31
#else
using ProcessId = pid_t;
#endif

// On Windows an exit code of 0 to 255 counts as exited with that code; any other (an
// exception such as 0xC0000005, or the code of a TerminateProcess) as killed, with the whole
// code in `signal`.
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
    int channel = -1;                    // a descriptor to hand the child as its descriptor 3 (Linux)
    bool passWatchToken = false;         // the child may watch this process with ProcessWatch::tokenForChildren()
    // Windows: the child is killed when this process ends, however it ends (a job object
    // closed with it). On Linux the warm launcher binds its children so; spawnProcess cannot.
    bool endsWithParent = false;
};

class ChildProcess {
public:
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    ProcessId pid() const { return pid_; }
    // Read end of the child's standard output; invalid unless captured.
    NativeHandle stdoutFd() const { return stdout_.get(); }
    // A descriptor that polls readable once the child has ended (for waiting with poll()); on
    // Windows the process handle, signalled once the child has ended.
    NativeHandle exitFd() const { return pidfd_.get(); }

    // True once the child has ended; reaps it. Never blocks.
    bool hasExited();
    // Waits up to timeoutMs (negative: without limit) for the end; reaps the child.
    std::optional<ExitStatus> waitForExit(int timeoutMs);
    // Kills the child (if it still runs) and reaps it. On Linux a child that leads a process
    // group of its own (a split worker) takes the group with it; on Windows, where no worker
    // starts children of its own, the child alone is ended.
    void killAndReap();
    // Lets go of the child without signalling or waiting for it: for the copy of an owner that
    // a fork left in another process, whose child the process is not. The owner is empty after.
    void disown();

private:
    friend std::optional<ChildProcess> spawnProcess(const SpawnRequest& request);
    friend class Launcher;
    ChildProcess(ProcessId pid, UniqueFd pidfd, UniqueFd stdoutRead);
    bool reap(int options);

    ProcessId pid_ = -1;
    UniqueFd pidfd_;  // on Windows the process handle
    UniqueFd stdout_;
    std::optional<ExitStatus> status_;
};

// Starts the program with the child's standard input on /dev/null (Windows: NUL) and its
// standard error shared with the parent. Fails (nothing runs) when the program cannot be
// executed or the working directory does not exist. On Windows ".exe" is added to a program
// name without an extension, the child gets no console and no window, and this process and
// its children show no error box when they crash.
std::optional<ChildProcess> spawnProcess(const SpawnRequest& request);

// The folder of the running program (from /proc/self/exe; on Windows GetModuleFileNameW, as
// UTF-8), without a trailing separator.
std::string currentExecutableDirectory();

// This process's id.
int currentProcessId();

// Reaps every child that has ended, also those no ChildProcess owns (children a launcher left
// to this process). A ChildProcess whose child is reaped here finds it ended, without its
// exit status. Never blocks.
void reapEndedChildren();

// Watches a process that is not our child (the host) without being fooled by pid reuse.
// The token names the process as the host writes it at the block's offset 300: on Linux its
// pid, pinned with a pidfd when the watch is made; on Windows a handle of the process that
// is valid in this one (inherited or duplicated into it), of which the watch takes a copy of
// its own and asks GetExitCodeProcess. The host's own handle is never closed.
class ProcessWatch {
public:
    // A token of 0 or below, or one that names no process, gives a watch that reports gone.
    static ProcessWatch open(std::int32_t token);
    // What this process writes for a child it starts with SpawnRequest::passWatchToken: on
    // Linux its pid; on Windows an inheritable handle of this process, made at the first
    // call and kept open until the process ends. Thread-safe.
    static std::int32_t tokenForChildren();
    bool isAlive() const;
    // A handle that polls readable (Windows: is signalled) once the process has ended, for
    // WaitLimit::watched; invalid for a watch that reports gone from the start, or one whose
    // handle cannot be waited for.
    NativeHandle exitHandle() const;

private:
    explicit ProcessWatch(UniqueFd pidfd) : pidfd_(std::move(pidfd)) {}
    UniqueFd pidfd_;  // on Windows the process handle
};

}  // namespace platform
