#pragma once
// The worker's standard output, which its parent reads: either the whole properties report
// or one line that begins "ERROR: ". Every line ends with CR LF on every platform, so the
// bytes are the same everywhere. Nothing else is ever written to standard output.
// Called from main's thread only.

#include <string>

namespace reeldeck {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 255;  // -1 as an 8-bit process exit code

// Writes all bytes and flushes; false when they did not all get out.
bool writeStandardOutput(const std::string& bytes);

// Prints `line` as an output line unless it is empty, and returns kExitFailure.
int failWith(const std::string& line);

// Makes every allocation with `new` that cannot be had end the process with the line
// "ERROR: Out of memory" and kExitFailure, from any thread. FFmpeg's own allocations are
// checked where they are made.
void endOnOutOfMemory();

}  // namespace reeldeck
