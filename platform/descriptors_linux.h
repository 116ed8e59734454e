#pragma once
// Descriptors that this layer's Linux files make and hand on: close-on-exec pipes, pidfds, and
// messages on a local socket (SOCK_SEQPACKET) that carry a descriptor along, which is how the
// launcher and a split worker hand each other open descriptors. For this layer's Linux files
// only: pidfds and close-on-exec on receipt (MSG_CMSG_CLOEXEC) are Linux's.

#include <sys/types.h>

#include <cstddef>

#include "platform/unique_handle.h"

namespace platform {

// A pipe, both ends closed on exec; false when none can be made.
bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd);

// A connected pair of message sockets, both closed on exec; false when none can be made.
bool makeMessageLink(UniqueFd& first, UniqueFd& second);

// A pidfd of the process `pid`; -1 when it has none (it has been reaped).
int openPidfd(pid_t pid);

// Sends one message, with `descriptor` (unless -1) passed along.
bool sendMessage(int socket, const void* data, std::size_t size, int descriptor);

// Receives one message into `buffer` and the descriptor passed with it, if any. Answers its
// size; 0 when the other end has closed, -1 on failure.
ssize_t receiveMessage(int socket, void* buffer, std::size_t size, UniqueFd& descriptor);

}  // namespace platform
