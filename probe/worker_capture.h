#pragma once
// Running a child program on one media file (started through launch/worker_launch.h) and
// collecting everything it prints on its standard output. Used from one thread; the calls
// block only where stated.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "launch/worker_launch.h"
#include "platform/pipe_io.h"
#include "platform/process.h"

namespace reel {

// Starts `command` (program path and leading arguments) with the file name of `path` as its
// last argument, in the folder of `path`, with standard output captured. `path` is split at
// its last '/': "/media/clip.avi" runs in "/media" on "clip.avi", "/clip.avi" in "/", and a
// path without '/' in "." on the whole path. Refused, with nothing run, when `path` is null
// or 4096 characters or longer, or when the command line shown in traces (the arguments
// joined by blanks, the file name in double quotes) does not fit in 4096 characters with its
// terminator.
std::optional<platform::ChildProcess> StartWorkerForFile(const std::vector<std::string>& command, const char* path);

// Reads what the child has written to its captured standard output, at most `size` bytes,
// waiting (without spinning) until some bytes arrive or the child has ended. Answers the
// number of bytes read; 0 once the child has ended and its output is drained, or when the
// pipe fails. Reaps the child when it finds it ended. A wait that WorkerWaitLimit() ends
// kills the child and answers 0.
std::size_t ReadAvailableOutput(platform::ChildProcess& child, char* buffer, std::size_t size);

// Collects the child's whole standard output until the child has ended and the pipe is
// drained.
std::string ReadAllOutput(platform::ChildProcess& child);

}  // namespace reel
