/*
 * Runs the two programs the worker's tests compare and turns ffprobe's text into maps. ffprobe's
 * output is read line by line: keys gather in one working section, and the closing line of a
 * stream or of the container decides where that section is stored. Failures are recorded in the
 * running test without stopping it, so these functions must be called from within a test.
 */
#include "worker_run.h"

#include <gtest/gtest.h>

#include <sstream>

namespace workertest {

// A constant at namespace scope is private to its source file by default; the extern declaration
// in the included header is what lets other files link to it.
const char kH264AacReport[] =
    "type=mov,mp4,m4a,3gp,3g2,mj2\r\n"
    "videoCodec=h264\r\n"
    "videoFrameRate=25.000000\r\n"
    "videoWidth=320\r\n"
    "videoHeight=240\r\n"
    "videoAspectRatioX=4\r\n"
    "videoAspectRatioY=3\r\n"
    "videoColourMatrix=unknown\r\n"
    "videoColourPrimaries=unknown\r\n"
    "videoColourTransfer=unknown\r\n"
    "videoColourRange=unknown\r\n"
    "videoColourBitDepth=8\r\n"
    "videoColourConversion=BT.601 limited\r\n"
    "duration=4.000000\r\n"
    "audioCodec=aac\r\n"
    "audioSampleRate=48000\r\n"
    "audioChannelCount=2\r\n"
    "audioBitsPerSample=16\r\n";

reeltest::RunResult runWorker(const std::vector<std::string>& arguments, const std::string& workingDirectory) {
    std::vector<std::string> command{reeltest::programPath("reeldeck")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return reeltest::runProgram(command, workingDirectory, true);
}

Probed probe(const std::string& path) {
    const reeltest::RunResult run = reeltest::runProgram(
        {REEL_FFPROBE, "-v", "error", "-show_entries",
         "format=format_name,duration:stream=codec_type,codec_name,width,height,r_frame_rate,display_aspect_ratio,"
         "sample_rate,color_space,color_primaries,color_transfer,color_range:stream_disposition=attached_pic",
         path});
    // Non-fatal: the caller still gets whatever could be read, possibly empty maps.
    EXPECT_EQ(run.exitCode, 0) << "ffprobe " << path;
    Probed probed;
    // Sections of "key=value" lines between "[STREAM]" or "[FORMAT]" and their closing lines;
    // sections within them (side data) add their keys.
    std::istringstream lines(run.output);
    Entries section;
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            // emplace keeps the first value of a key, so a nested section cannot overwrite what
            // the stream itself said.
            section.emplace(line.substr(0, equals), line.substr(equals + 1));
        } else if (line == "[/FORMAT]") {
            probed.format = section;
        } else if (line == "[/STREAM]") {
            const std::string type = section["codec_type"];
            if (type == "video" && section["DISPOSITION:attached_pic"] == "1") {
                probed.attachedPicture = true;
            } else if (type == "video" && probed.video.empty()) {
                probed.video = section;
            } else if (type == "audio" && probed.audio.empty()) {
                probed.audio = section;
            }
        }
        // Only these opening lines clear the section; a nested section's opening line leaves the
        // keys gathered so far.
        if (line == "[STREAM]" || line == "[FORMAT]") section.clear();
    }
    return probed;
}

// The search resumes behind the bytes just written, so a replacement is never matched again: "aa"
// to "ba" in "aaaa" gives "baba" and 2. `from` must not be empty, or the search would not advance.
int replaceAll(std::string& bytes, const std::string& from, const std::string& to) {
    EXPECT_EQ(from.size(), to.size());
    int count = 0;
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
        ++count;
    }
    return count;
}

}  // namespace workertest
