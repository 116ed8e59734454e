#include "platform/pipe_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

static bool peerGone(int error) { return error == EPIPE || error == ECONNRESET; }

IoResult readSome(int fd, void* buffer, std::size_t length) {
    for (;;) {
        ssize_t got = read(fd, buffer, length);
        if (got > 0 || (got == 0 && length == 0)) return {IoStatus::Ok, static_cast<std::size_t>(got), 0};
        if (got == 0) return {IoStatus::Closed, 0, 0};
        if (errno == EINTR) continue;
        return {peerGone(errno) ? IoStatus::Closed : IoStatus::Failed, 0, errno};
    }
}

IoResult writeAll(int fd, const void* data, std::size_t length) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    bool socket = true;
    while (done < length) {
        // send() with MSG_NOSIGNAL turns a vanished reader into EPIPE instead of SIGPIPE.
        ssize_t put =
            socket ? send(fd, bytes + done, length - done, MSG_NOSIGNAL) : write(fd, bytes + done, length - done);
        if (put < 0 && errno == ENOTSOCK && socket) {
            socket = false;
            continue;
        }
        if (put < 0) {
            if (errno == EINTR) continue;
            return {peerGone(errno) ? IoStatus::Closed : IoStatus::Failed, done, errno};
        }
        done += static_cast<std::size_t>(put);
    }
    return {IoStatus::Ok, done, 0};
}

bool waitReadable(int fd, int timeoutMs) { return waitReadableOrExit(fd, -1, timeoutMs); }

bool waitReadableOrExit(int fd, int exitFd, int timeoutMs) {
    // poll() skips entries with a negative descriptor, so exitFd -1 waits on `fd` alone.
    pollfd entries[2] = {{fd, POLLIN, 0}, {exitFd, POLLIN, 0}};
    for (;;) {
        int ready = poll(entries, 2, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 && entries[0].revents != 0;
    }
}

}  // namespace platform
