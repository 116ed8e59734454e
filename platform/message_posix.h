#pragma once
// Messages on a local socket (SOCK_SEQPACKET) that carry a descriptor along: how the launcher
// and a split worker hand each other open descriptors. For this layer's POSIX files only.

#include <sys/types.h>

#include <cstddef>

#include "platform/unique_handle.h"

namespace platform {

// Sends one message, with `descriptor` (unless -1) passed along.
bool sendMessage(int socket, const void* data, std::size_t size, int descriptor);

// Receives one message into `buffer` and the descriptor passed with it, if any. Answers its
// size; 0 when the other end has closed, -1 on failure.
ssize_t receiveMessage(int socket, void* buffer, std::size_t size, UniqueFd& descriptor);

}  // namespace platform
