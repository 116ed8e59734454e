#pragma once
// Running the real reeldeck and ffprobe for the worker's tests.

#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace workertest {

// The whole report of the fixture h264_aac.mp4.
extern const char kH264AacReport[];

// Runs reeldeck with `arguments`. Its standard error is joined to its standard output, so
// `output` holds every byte the worker printed anywhere.
reeltest::RunResult runWorker(const std::vector<std::string>& arguments,
                              const std::string& workingDirectory = std::string());

// What ffprobe says: the first value of each key of `-show_entries entries` for the
// streams chosen by `streams` (an ffprobe stream specifier such as "V:0"; empty for
// none). A key that ffprobe does not print is absent.
std::map<std::string, std::string> probe(const std::string& path, const std::string& streams,
                                         const std::string& entries);

// Writes `to` over every occurrence of `from` (of the same length) in `bytes`; returns how
// many there were.
int replaceAll(std::string& bytes, const std::string& from, const std::string& to);

}  // namespace workertest
