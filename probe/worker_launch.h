#pragma once
// Running a child program on one media file and collecting everything it prints on its
// standard output. Used from one thread; the calls block only where stated.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/pipe_io.h"
#include "platform/process.h"

namespace reel {

// The worker program: reeldeck in the folder of the running program.
std::string WorkerProgram();

// Makes CreateChildProcess start the worker program through a warm launcher
// (platform/launcher.h), started at the first need and again after it has gone. The server
// does so; a single probe starts its worker directly.
void UseWarmLauncher();

// Every wait of this process on a worker (the probe's capture, a run's connection, every
// read) also ends when the host ends, once the server has named it here (`hostExit` stays
// open as long as the process waits on workers), and when the worker has delivered nothing
// for the stall limit: REEL_STALL_SECONDS from the environment (a positive number, fractions
// allowed), 30 seconds where it is unset or no such number. A wait so ended counts as a
// worker that died, and the worker is ended.
void WatchHostDuringWaits(platform::NativeHandle hostExit);
platform::WaitLimit WorkerWaitLimit();

// Starts arguments[0] (a program path; no PATH search, no shell) with the rest as its
// arguments, each passed as it is, in `workingDirectory`. The child's standard input is
// /dev/null and its standard error is this process's; with `captureOutput` its standard
// output goes to an anonymous pipe whose read end the returned object owns (stdoutFd()).
// Nothing when the program cannot be run or the directory does not exist; nothing runs then.
// The worker program runs as a fork of the warm launcher where that is in use; where the
// launcher is gone or fails, the worker is started directly. On Windows every child ends
// with this process, also when it is killed.
std::optional<platform::ChildProcess> CreateChildProcess(const std::vector<std::string>& arguments,
                                                         const std::string& workingDirectory, bool captureOutput);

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
