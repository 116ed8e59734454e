#pragma once
// reelport's probe mode: "reelport -i <file>" answers through its exit code whether the file
// can be imported. The tail is reelport's arguments joined by single blanks.

#include <optional>
#include <string>

namespace reel {

// The path that a probe-mode tail names, or nothing when the tail does not select the probe
// mode (it must begin with exactly "-i "). Blanks and double quotes around the path are
// dropped; those inside it stay.
std::optional<std::string> ProbeModePath(const std::string& tail);

// Nothing when the tail is not for the probe mode. Otherwise probes the file (running the
// worker and blocking until it ends) and answers the exit code: 1 when the file can be
// imported, 0 when not or when it could not be probed. Prints nothing.
std::optional<int> RunProbeMode(const std::string& tail);

}  // namespace reel
