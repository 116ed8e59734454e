#include "platform/launcher.h"

#include "platform/descriptors_linux.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace platform {

namespace {

// A request is the child's arguments, its working directory and two flags; arguments and
// paths are bounded by what a command line holds.
constexpr std::size_t kMaxMessage = 256 * 1024;

struct Header {
    std::uint32_t argumentCount;
    std::uint8_t captureStdout;
    std::uint8_t stderrToStdout;
};

struct Reply {
    std::int32_t pid;  // 0: not started
};

std::vector<char> encodeRequest(const SpawnRequest& request) {
    Header header{static_cast<std::uint32_t>(request.arguments.size()), request.captureStdout, request.stderrToStdout};
    std::vector<char> bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    for (const std::string& argument : request.arguments)
        bytes.insert(bytes.end(), argument.c_str(), argument.c_str() + argument.size() + 1);
    bytes.insert(bytes.end(), request.workingDirectory.c_str(),
                 request.workingDirectory.c_str() + request.workingDirectory.size() + 1);
    return bytes;
}

// A request as the launcher received it; the strings point into the message.
struct Request {
    Header header{};
    std::vector<char*> argv;  // null-terminated
    const char* workingDirectory = nullptr;
};

bool decodeRequest(std::vector<char>& bytes, std::size_t size, Request& request) {
    if (size < sizeof(Header)) return false;
    std::memcpy(&request.header, bytes.data(), sizeof(Header));
    std::size_t at = sizeof(Header);
    for (std::uint32_t i = 0; i <= request.header.argumentCount; ++i) {
        char* text = bytes.data() + at;
        char* end = static_cast<char*>(std::memchr(text, '\0', size - at));
        if (!end) return false;
        if (i < request.header.argumentCount) {
            request.argv.push_back(text);
        } else {
            request.workingDirectory = text;
        }
        at = static_cast<std::size_t>(end - bytes.data()) + 1;
    }
    request.argv.push_back(nullptr);
    return request.header.argumentCount > 0;
}

// The signal that tells a launched child that its first parent has ended, and so that the
// server is its parent now: the kernel sends a child's parent-death signal right after it
// has handed the child to its new parent.
constexpr int kReparentedSignal = SIGUSR1;
// How long a child waits for that; the process in between ends at once after the fork.
constexpr int kReparentSeconds = 10;

// Waits, without spinning, until the child's parent is `server`. False when it never is.
bool awaitServerAsParent(pid_t server) {
    sigset_t reparented, before;
    sigemptyset(&reparented);
    sigaddset(&reparented, kReparentedSignal);
    sigprocmask(SIG_BLOCK, &reparented, &before);
    prctl(PR_SET_PDEATHSIG, kReparentedSignal);
    // The parent may have ended before the signal was asked for: then it has gone already.
    const timespec limit{kReparentSeconds, 0};
    while (getppid() != server) {
        if (sigtimedwait(&reparented, nullptr, &limit) < 0 && errno != EINTR) break;
    }
    prctl(PR_SET_PDEATHSIG, 0);
    // A signal that came while the loop had no need of it must not end the child later.
    const timespec now{0, 0};
    while (sigtimedwait(&reparented, nullptr, &now) > 0) {}
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return getppid() == server;
}

// The child's side, after the second fork: its descriptors, then the program's main.
[[noreturn]] void runChild(Request& request, int output, pid_t server, const char* name, int (*main)(int, char**)) {
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(nothing, 0);
    dup2(output >= 0 ? output : nothing, 1);
    if (request.header.stderrToStdout) dup2(1, 2);
    // The child dies with the server, once it is the server's child: its parent until then is
    // the process in between, which ends at once.
    if (!awaitServerAsParent(server)) _exit(127);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != server) _exit(127);
    prctl(PR_SET_NAME, name);
    const int code = main(static_cast<int>(request.argv.size() - 1), request.argv.data());
    std::fflush(nullptr);
    _exit(code);
}

// Starts one child of the server: a fork, in the working directory, that forks the child and
// hands its pid and pidfd back before it ends, so that the child is left to the server.
// Answers the child's pid (0 when none was started) and its pidfd.
pid_t launch(Request& request, int output, int channel, pid_t server, const char* name, int (*main)(int, char**),
             UniqueFd& pidfd) {
    UniqueFd near, far;
    if (!makeMessageLink(near, far)) return 0;
    const pid_t between = fork();
    if (between < 0) return 0;
    if (between == 0) {
        close(channel);
        near.reset();
        if (*request.workingDirectory && chdir(request.workingDirectory) != 0) _exit(1);
        const pid_t child = fork();
        if (child == 0) {
            far.reset();
            runChild(request, output, server, name, main);
        }
        if (child < 0) _exit(1);
        const Reply reply{child};
        _exit(sendMessage(far.get(), &reply, sizeof reply, openPidfd(child)) ? 0 : 1);
    }
    far.reset();
    Reply reply{0};
    const ssize_t got = receiveMessage(near.get(), &reply, sizeof reply, pidfd);
    int status = 0;
    while (waitpid(between, &status, 0) < 0 && errno == EINTR) {}
    if (got != static_cast<ssize_t>(sizeof reply) || !pidfd) return 0;
    return reply.pid;
}

}  // namespace

std::optional<Launcher> Launcher::start(const std::string& program) {
    // Children the launcher starts are left to this process when their first parent ends.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return std::nullopt;
    UniqueFd ours, theirs;
    if (!makeMessageLink(ours, theirs)) return std::nullopt;
    SpawnRequest request;
    request.arguments = {program, kLauncherRole};
    request.channel = theirs.get();
    std::optional<ChildProcess> process = spawnProcess(request);
    if (!process) return std::nullopt;
    return Launcher(std::move(*process), std::move(ours));
}

bool Launcher::alive() { return channel_ && !process_.hasExited(); }

std::optional<ChildProcess> Launcher::spawn(const SpawnRequest& request) {
    if (!channel_) return std::nullopt;
    UniqueFd readEnd, writeEnd;
    if (request.captureStdout && !makePipe(readEnd, writeEnd)) return std::nullopt;
    const std::vector<char> message = encodeRequest(request);
    if (message.size() > kMaxMessage || !sendMessage(channel_.get(), message.data(), message.size(), writeEnd.get())) {
        channel_.reset();
        return std::nullopt;
    }
    writeEnd.reset();
    Reply reply{0};
    UniqueFd pidfd;
    if (receiveMessage(channel_.get(), &reply, sizeof reply, pidfd) != static_cast<ssize_t>(sizeof reply)) {
        channel_.reset();
        return std::nullopt;
    }
    if (reply.pid <= 0 || !pidfd) return std::nullopt;
    return ChildProcess(reply.pid, std::move(pidfd), std::move(readEnd));
}

bool isLaunchChannel(int descriptor) {
    int type = 0;
    socklen_t size = sizeof type;
    return getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_SEQPACKET;
}

int serveLaunches(int channel, int (*main)(int argc, char** argv)) {
    // The launcher lives no longer than the server that started it.
    const pid_t server = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != server || server == 1) return 0;
    // Told apart from its children, which look like it otherwise, by the name ps shows.
    char name[16] = {};
    prctl(PR_GET_NAME, name);
    const std::string launcherName = (std::string(name) + "-launcher").substr(0, 15);
    prctl(PR_SET_NAME, launcherName.c_str());
    std::vector<char> bytes(kMaxMessage);
    for (;;) {
        UniqueFd output;
        const ssize_t got = receiveMessage(channel, bytes.data(), bytes.size(), output);
        if (got <= 0) return 0;  // the channel closed: the server has ended
        Request request;
        UniqueFd pidfd;
        Reply reply{0};
        if (decodeRequest(bytes, static_cast<std::size_t>(got), request) &&
            request.header.captureStdout == (output ? 1 : 0)) {
            reply.pid = launch(request, output.get(), channel, server, name, main, pidfd);
        }
        output.reset();
        if (!sendMessage(channel, &reply, sizeof reply, reply.pid > 0 ? pidfd.get() : -1)) return 0;
    }
}

}  // namespace platform
