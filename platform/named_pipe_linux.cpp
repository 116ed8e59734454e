/*
 * Carries the named pipe over a Unix stream socket with an abstract name. The listening side binds
 * the name, then acceptFrom() polls the listener, the worker's exit and the watched process
 * together, and hands out only a connection whose peer has the worker's process id. The worker's
 * side builds the same address and connects. Both sides must go through abstractAddress(), since
 * the address length is part of what has to match.
 */
#include "platform/named_pipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {

namespace {

bool abstractAddress(const std::string& name, sockaddr_un& address, socklen_t& length) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The extra byte is the leading NUL, so a name may fill all of sun_path but one byte.
    if (name.empty() || name.size() + 1 > sizeof address.sun_path) return false;
    // A leading NUL puts the name in the abstract namespace.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // Abstract names end by length, not by a NUL, and passing the whole structure would make the
    // trailing zeros part of the name. A 10-byte name gives the offset of sun_path plus 11.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

void setBuffer(int fd, int option, int bytes) {
    // The kernel caps the request at its configured maximum.
    setsockopt(fd, SOL_SOCKET, option, &bytes, sizeof bytes);
}

// On failure the answer is -1, which is no process's id, so the caller drops the connection.
pid_t peerPid(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return -1;
    return credentials.pid;
}

}  // namespace

std::optional<PipeListener> PipeListener::create(const std::string& name, int bufferBytes) {
    sockaddr_un address;
    socklen_t length;
    if (!abstractAddress(name, address, length)) return std::nullopt;
    // Non-blocking, so that accept4() reports an empty queue with EAGAIN and the waiting is left
    // to poll(), which also sees the processes end.
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return std::nullopt;
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) return std::nullopt;
    if (listen(fd.get(), 4) != 0) return std::nullopt;
    return PipeListener(std::move(fd), bufferBytes);
}

UniqueFd PipeListener::acceptFrom(ChildProcess& worker, const WaitLimit& limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit.timeoutMs);
    for (;;) {
        // Looked at before the queue, so that a worker that connected and then ended at
        // once is still accepted.
        bool workerEnded = worker.hasExited();
        // The accepted end does not inherit SOCK_NONBLOCK from the listener, so its reads block.
        UniqueFd connection(accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection) {
            if (peerPid(connection.get()) != worker.pid()) continue;  // not our worker: drop it
            setBuffer(connection.get(), SO_RCVBUF, bufferBytes_);
            return connection;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) return UniqueFd();
        // The worker had ended before the queue was found empty, so no connection from it can
        // still come.
        if (workerEnded) return UniqueFd();
        int waitMs = -1;
        if (limit.timeoutMs >= 0) {
            // Rounded up, so that 0.4 ms left polls for 1 ms instead of counting as time over.
            // Recomputed each round, so dropped connections and signals do not extend the limit.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return UniqueFd();
            waitMs = static_cast<int>(left);
        }
        // poll() skips negative descriptors, which covers a limit without a watched process.
        pollfd entries[3] = {{socket_.get(), POLLIN, 0}, {worker.exitFd(), POLLIN, 0}, {limit.watched, POLLIN, 0}};
        const int ready = poll(entries, 3, waitMs);
        if (ready < 0 && errno != EINTR) return UniqueFd();
        // Only the watched process ends the wait here. A worker's exit goes round the loop once
        // more, to take a connection it may have left in the queue.
        if (ready > 0 && entries[2].revents != 0) return UniqueFd();
    }
}

UniqueFd connectNamedPipe(const std::string& name, int bufferBytes) {
    sockaddr_un address;
    socklen_t length;
    if (!abstractAddress(name, address, length)) return UniqueFd();
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return UniqueFd();
    setBuffer(fd.get(), SO_SNDBUF, bufferBytes);
    int result;
    do {
        result = connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return UniqueFd();
    return fd;
}

bool namedPipesCarryReplies() { return true; }

}  // namespace platform
