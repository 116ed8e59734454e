#pragma once
// Where a trace line goes on this system; for trace.cpp alone.

namespace platform {

// Writes one whole line, its newline included, in one call so that threads keep lines whole.
void writeTraceLine(const char* line);

}  // namespace platform
