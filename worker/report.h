#pragma once
// The properties report of report mode, laid out as contract/worker_contract.h says. Codec
// names are FFmpeg's names of the codecs ("h264", "mp3"), as ffprobe gives them.

#include <string>

#include "worker/worker_state.h"

namespace reeldeck {

// The report of a set-up that succeeded (openMedia).
std::string formatReport(const WorkerState& state);

}  // namespace reeldeck
