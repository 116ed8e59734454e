#pragma once
// The worker's command line, whose options contract/worker_contract.h lists; the later of -i
// and -r decides the mode.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/worker_contract.h"
#include "worker/output.h"

namespace reeldeck {

struct CommandLine {
    std::string mediaPath;      // from -i or -r
    bool streamMode = false;    // -r; false for -i
    double startTime = 0.0;     // seconds, from -t
    std::string videoPipeName;  // "NULL": decode and discard
    std::string audioPipeName;
    reel::contract::RingLayout ring;          // -m: the video frames go into this ring; no slots: into the pipe
    std::vector<std::int64_t> falseRestarts;  // -k: timestamps of key frames known to be no restart points
    // -f: where reelport counted the start time to lie on each timeline; without it the
    // threads count the positions from startTime themselves.
    std::optional<reel::contract::StartPositions> startPositions;
    bool seekable = false;  // -s 1: the run takes new starts and goes on at the end of its streams
};

// Fills `line` from argv[1] to argv[argc - 1]. A failure carries the "ERROR: " line to print.
StepResult parseCommandLine(int argc, const char* const argv[], CommandLine& line);

}  // namespace reeldeck
