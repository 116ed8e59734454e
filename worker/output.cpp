/*
 * Turns a step's result into bytes on standard output and an exit code. exitWith() only returns
 * the code, while the handler for failed allocations ends the process on the spot.
 */
#include "worker/output.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "contract/worker_contract.h"
#include "platform/trace.h"

namespace reeldeck {

bool writeStandardOutput(const std::string& bytes) {
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    // The flush stands first so that it runs even after a short write.
    return std::fflush(stdout) == 0 && written;
}

void endOnOutOfMemory() {
    std::set_new_handler([] {
        static const char kLine[] = "ERROR: Out of memory\r\n";
        // Unformatted and unbuffered: nothing here may need memory.
        std::fwrite(kLine, 1, sizeof kLine - 1, stdout);
        std::fflush(stdout);
        // A handler that returned would make `new` try again.
        std::_Exit(kExitFailure);
    });
}

int exitWith(const StepResult& step) {
    if (step.succeeded) return kExitSuccess;
    platform::trace("exit: %s", step.line.empty() ? "(no line)" : step.line.c_str());
    if (!step.line.empty()) writeStandardOutput(step.line + reel::contract::kLineEnd);
    return kExitFailure;
}

}  // namespace reeldeck
