#include "worker/output.h"

#include <cstdio>

#include "contract/worker_contract.h"
#include "platform/trace.h"

namespace reeldeck {

bool writeStandardOutput(const std::string& bytes) {
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    return std::fflush(stdout) == 0 && written;
}

int failWith(const std::string& line) {
    platform::trace("exit: %s", line.empty() ? "(no line)" : line.c_str());
    if (!line.empty()) writeStandardOutput(line + reel::contract::kLineEnd);
    return kExitFailure;
}

}  // namespace reeldeck
