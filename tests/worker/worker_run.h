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

using Entries = std::map<std::string, std::string>;

// What one run of ffprobe says of a file: its container, and its first video stream that is
// no attached picture (cover art) and first audio stream, each empty when absent. A key that
// ffprobe does not print is absent.
struct Probed {
    Entries format;  // format_name, duration
    Entries video;   // codec_name, width, height, r_frame_rate, display_aspect_ratio, color_space,
                     // color_primaries, color_transfer, color_range
    Entries audio;   // codec_name, sample_rate
    bool attachedPicture = false;
};
Probed probe(const std::string& path);

// Writes `to` over every occurrence of `from` (of the same length) in `bytes`; returns how
// many there were.
int replaceAll(std::string& bytes, const std::string& from, const std::string& to);

}  // namespace workertest
