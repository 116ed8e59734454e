#pragma once
// The outcome of one step of the worker's set-up.

#include <string>
#include <utility>

namespace reeldeck {

struct StepResult {
    bool succeeded = true;
    // After a failure: the one line the worker prints before it exits with
    // kExitFailure, without its line end; empty for the failures that print nothing.
    std::string line;

    static StepResult success() { return StepResult(); }
    static StepResult failure(std::string line) { return StepResult{false, std::move(line)}; }
};

}  // namespace reeldeck
