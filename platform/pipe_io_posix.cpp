#include "platform/pipe_io.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform {

namespace {

bool peerGone(int error) { return error == EPIPE || error == ECONNRESET; }

// poll() retried on EINTR; skips entries with a negative descriptor.
int pollEntries(pollfd* entries, nfds_t count, int timeoutMs) {
    for (;;) {
        const int ready = poll(entries, count, timeoutMs);
        if (ready >= 0 || errno != EINTR) return ready;
    }
}

// write() on what is no socket (a pipe): a vanished reader raises SIGPIPE, which is held
// back here and taken off again, so that the caller sees EPIPE alone.
ssize_t writeWithoutSigpipe(int fd, const void* data, std::size_t length) {
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t put = write(fd, data, length);
    const int error = errno;
    if (put < 0 && error == EPIPE && !alreadyPending) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return put;
}

}  // namespace

IoResult readSome(int fd, void* buffer, std::size_t length, const WaitLimit& limit) {
    // No descriptor is no wait: the read below fails at once.
    if (fd >= 0 && (limit.watched >= 0 || limit.timeoutMs >= 0)) {
        // The watched process first: once it has gone, what the pipe holds no longer matters.
        pollfd entries[2] = {{limit.watched, POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = pollEntries(entries, 2, limit.timeoutMs);
        if (ready < 0) return {Status::Failed, 0, errno};
        if (entries[0].revents != 0) return {Status::Abandoned, 0, 0};
        if (ready == 0) return {Status::TimedOut, 0, 0};
    }
    for (;;) {
        ssize_t got = read(fd, buffer, length);
        if (got > 0 || (got == 0 && length == 0)) return {Status::Ok, static_cast<std::size_t>(got), 0};
        if (got == 0) return {Status::Closed, 0, 0};
        if (errno == EINTR) continue;
        return {peerGone(errno) ? Status::Closed : Status::Failed, 0, errno};
    }
}

IoResult writeAll(int fd, const void* data, std::size_t length) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    bool socket = true;
    while (done < length) {
        // send() with MSG_NOSIGNAL turns a vanished reader into EPIPE instead of SIGPIPE.
        ssize_t put = socket ? send(fd, bytes + done, length - done, MSG_NOSIGNAL)
                             : writeWithoutSigpipe(fd, bytes + done, length - done);
        if (put < 0 && errno == ENOTSOCK && socket) {
            socket = false;
            continue;
        }
        if (put < 0) {
            if (errno == EINTR) continue;
            return {peerGone(errno) ? Status::Closed : Status::Failed, done, errno};
        }
        done += static_cast<std::size_t>(put);
    }
    return {Status::Ok, done, 0};
}

bool waitReadable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    return pollEntries(&entry, 1, timeoutMs) > 0 && entry.revents != 0;
}

Wake waitReadableOrExit(int fd, int exitFd, const WaitLimit& limit) {
    pollfd entries[3] = {{limit.watched, POLLIN, 0}, {fd, POLLIN, 0}, {exitFd, POLLIN, 0}};
    const int ready = pollEntries(entries, 3, limit.timeoutMs);
    if (ready > 0 && entries[0].revents != 0) return Wake::Abandoned;
    if (ready > 0 && entries[1].revents != 0) return Wake::Readable;
    if (ready > 0) return Wake::Exited;
    return ready == 0 ? Wake::TimedOut : Wake::Abandoned;
}

}  // namespace platform
