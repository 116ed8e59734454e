#pragma once
// How a call of the platform layer ended, for the calls that can end in more than one way.
//
// Every call of this layer that can fail says so one way: a call that either works or fails
// answers bool (std::optional for what it makes), the OS error left in errno (Windows:
// GetLastError) or, where the caller shows it, described in a `problem` text; a call whose
// caller must tell a time-out, a peer that went or a watched process that ended from a
// failure (the waits and the byte I/O) answers a Status.

namespace platform {

enum class Status {
    Ok,         // done: the bytes moved, the event came
    Closed,     // the other end is gone: end of data for a reader, a cut pipe for a writer
    Failed,     // any other error; errno (Windows: GetLastError) tells which
    TimedOut,   // the wait's time limit passed before anything came
    Abandoned,  // the process the wait watched ended before anything came
};

}  // namespace platform
