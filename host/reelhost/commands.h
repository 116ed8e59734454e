#pragma once
// reelhost's commands. Each runs to its end, prints its results on standard output and its
// failures on standard error, and answers the process's exit code (exit_codes.h).

#include "host/reelhost/arguments.h"
#include "host/reelhost/import.h"

namespace reel {
namespace tool {

int runProbe(const ToolOptions& options);
int runInfo(const ToolOptions& options);
int runFrames(const ToolOptions& options);
int runAudio(const ToolOptions& options);
int runSheet(const ToolOptions& options);

// What the commands share.
// The session --server and --timeout ask for.
host::SessionOptions sessionOptionsFrom(const ToolOptions& options);
// The file's first video stream, refused (kExitNotImportable) when there is none or it has no
// usable size or frame rate.
const StreamDescription* requireVideo(const Import& import, Failure& failure);
// The failure for a request that found nothing at or after its start time.
Failure nothingFrom(const Import& import, double start, const std::string& what);
// "4.000 s"
std::string secondsText(double seconds);

}  // namespace tool
}  // namespace reel
