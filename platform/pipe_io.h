#pragma once
// Byte-stream I/O on pipe ends (anonymous pipes and the named pipes of named_pipe.h): file
// descriptors on Linux, HANDLEs on Windows. Calls block unless stated; a pipe end is used by
// one thread at a time.

#include <cstddef>

#include "platform/status.h"
#include "platform/unique_handle.h"

namespace platform {

struct IoResult {
    Status status = Status::Failed;
    std::size_t bytes = 0;
    int error = 0;
};

// What ends a wait for another process's output early: the end of a watched process (an
// exit handle: ChildProcess::exitFd() or ProcessWatch::exitHandle(); invalid for none), and
// a time limit in milliseconds (negative: none).
struct WaitLimit {
    NativeHandle watched = FdTraits::invalid();
    int timeoutMs = -1;
};

// One read of at most `length` bytes; waits until some bytes or the end arrive, or until
// `limit` ends the wait (TimedOut, Abandoned; nothing read).
IoResult readSome(NativeHandle fd, void* buffer, std::size_t length, const WaitLimit& limit = WaitLimit());
// Writes all `length` bytes. A reader that has gone gives Closed, never SIGPIPE; `bytes`
// then says how many were written before.
IoResult writeAll(NativeHandle fd, const void* data, std::size_t length);
// Waits up to timeoutMs for the pipe end to have data or an end to read.
bool waitReadable(NativeHandle fd, int timeoutMs);

enum class Wake {
    Readable,   // `fd` has data or an end to read
    Exited,     // the process of `exitFd` has ended, and `fd` has nothing to read
    TimedOut,   // the limit's time passed
    Abandoned,  // the limit's watched process ended
};
// Waits until `fd` has data or an end to read, `exitFd` says its process has ended (a
// ChildProcess::exitFd(); FdTraits::invalid() for none), or `limit` ends the wait. On
// Windows an anonymous pipe cannot be waited for: the wait is on the processes, looking at
// the pipe every few milliseconds in between.
Wake waitReadableOrExit(NativeHandle fd, NativeHandle exitFd, const WaitLimit& limit);

}  // namespace platform
