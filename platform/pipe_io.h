#pragma once
// Byte-stream I/O on pipe descriptors (anonymous pipes and the named pipes of pipe.h).
// Calls block unless stated; a descriptor is used by one thread at a time.

#include <cstddef>

namespace platform {

enum class IoStatus {
    Ok,      // `bytes` moved (for a read: 1 or more, or 0 when 0 were asked for)
    Closed,  // the other end is gone: end of data for a reader, a cut pipe for a writer
    Failed,  // any other error; `error` holds errno
};

struct IoResult {
    IoStatus status = IoStatus::Failed;
    std::size_t bytes = 0;
    int error = 0;
};

// One read of at most `length` bytes; waits until some bytes or the end arrive.
IoResult readSome(int fd, void* buffer, std::size_t length);
// Writes all `length` bytes. A reader that has gone gives Closed, never SIGPIPE; `bytes`
// then says how many were written before.
IoResult writeAll(int fd, const void* data, std::size_t length);
// Waits up to timeoutMs for the descriptor to have data or an end to read.
bool waitReadable(int fd, int timeoutMs);
// Waits up to timeoutMs (negative: without limit) until `fd` has data or an end to read, or
// `exitFd` polls readable (a ChildProcess::exitFd(); -1 for none). True when `fd` is readable.
bool waitReadableOrExit(int fd, int exitFd, int timeoutMs);

}  // namespace platform
