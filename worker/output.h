#pragma once
// The worker's standard output, which its parent reads: either the whole properties report
// or one line that begins "ERROR: ". Every line ends with CR LF on every platform, so the
// bytes are the same everywhere. Nothing else is ever written to standard output.
// Called from main's thread only.
//
// Every step of the worker that can fail answers a StepResult; exitWith() turns the last one
// into the exit code, and its line into the output.

#include <string>
#include <utility>

namespace reeldeck {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 255;  // -1 as an 8-bit process exit code

struct StepResult {
    bool succeeded = true;
    // After a failure: the one line the worker prints before it exits with kExitFailure,
    // without its line end; empty for the failures that print nothing.
    std::string line;

    static StepResult success() { return StepResult(); }
    static StepResult failure(std::string line) { return StepResult{false, std::move(line)}; }
};

// Writes all bytes and flushes; false when they did not all get out.
bool writeStandardOutput(const std::string& bytes);

// kExitSuccess for a step that succeeded; else prints its line (unless it is empty) and
// answers kExitFailure.
int exitWith(const StepResult& step);

// Makes every allocation with `new` that cannot be had end the process with the line
// "ERROR: Out of memory" and kExitFailure, from any thread. FFmpeg's own allocations are
// checked where they are made.
void endOnOutOfMemory();

}  // namespace reeldeck
