#include "worker/output.h"

#include <cstdio>

#include "platform/trace.h"

namespace reeldeck {

std::string outputLine(const std::string& text) { return text + "\r\n"; }

bool writeStandardOutput(const std::string& bytes) {
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    return std::fflush(stdout) == 0 && written;
}

int failWith(const std::string& line) {
    platform::trace("exit: %s", line.empty() ? "(no line)" : line.c_str());
    if (!line.empty()) writeStandardOutput(outputLine(line));
    return kExitFailure;
}

}  // namespace reeldeck
