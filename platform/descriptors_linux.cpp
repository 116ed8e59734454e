/*
 * Makes close-on-exec descriptors and passes them between processes as messages. sendMessage()
 * puts a descriptor in a control message beside the data; receiveMessage() moves it into a
 * UniqueFd that the caller owns. SOCK_SEQPACKET keeps message bounds, so one receive takes one
 * send and no framing is needed.
 */
#include "platform/descriptors_linux.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int ends[2];
    // Setting the flag in the same call leaves no moment in which another thread's fork and exec
    // could inherit the ends.
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
    return true;
}

bool makeMessageLink(UniqueFd& first, UniqueFd& second) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    first.reset(pair[0]);
    second.reset(pair[1]);
    return true;
}

int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool sendMessage(int socket, const void* data, std::size_t size, int descriptor) {
    iovec part{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (descriptor >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
    }
    ssize_t sent;
    do {
        // With MSG_NOSIGNAL a closed peer makes this return false instead of raising SIGPIPE.
        sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(size);
}

ssize_t receiveMessage(int socket, void* buffer, std::size_t size, UniqueFd& descriptor) {
    iovec part{buffer, size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Zeroed because the loop below also runs after a failed recvmsg: the empty header then
    // matches no SCM_RIGHTS.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            int received = -1;
            std::memcpy(&received, CMSG_DATA(header), sizeof(int));
            descriptor.reset(received);
        }
    }
    // Checked only after the descriptor has an owner, so that one that came with a cut message is
    // closed, not leaked.
    if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) return -1;
    return got;
}

}  // namespace platform
