#pragma once
// Byte-stream I/O on pipe ends (anonymous pipes and the named pipes of named_pipe.h): file
// descriptors on Linux, HANDLEs on Windows. Calls block unless stated; a pipe end is used by
// one thread at a time.

#include <cstddef>

#include "platform/unique_handle.h"

namespace platform {

enum class IoStatus {
    Ok,      // `bytes` moved (for a read: 1 or more, or 0 when 0 were asked for)
    Closed,  // the other end is gone: end of data for a reader, a cut pipe for a writer
    Failed,  // any other error; `error` holds errno (Windows: GetLastError)
};

struct IoResult {
    IoStatus status = IoStatus::Failed;
    std::size_t bytes = 0;
    int error = 0;
};

// One read of at most `length` bytes; waits until some bytes or the end arrive.
IoResult readSome(NativeHandle fd, void* buffer, std::size_t length);
// Writes all `length` bytes. A reader that has gone gives Closed, never SIGPIPE; `bytes`
// then says how many were written before.
IoResult writeAll(NativeHandle fd, const void* data, std::size_t length);
// Waits up to timeoutMs for the pipe end to have data or an end to read.
bool waitReadable(NativeHandle fd, int timeoutMs);
// Waits up to timeoutMs (negative: without limit) until `fd` has data or an end to read, or
// `exitFd` says its process has ended (a ChildProcess::exitFd(); FdTraits::invalid() for
// none). True when `fd` is readable. On Windows an anonymous pipe cannot be waited for: the
// wait is on the process, looking at the pipe every few milliseconds in between.
bool waitReadableOrExit(NativeHandle fd, NativeHandle exitFd, int timeoutMs);

}  // namespace platform
