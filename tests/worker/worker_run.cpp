#include "worker_run.h"

#include <gtest/gtest.h>

#include <sstream>

namespace workertest {

const char kH264AacReport[] =
    "type=mov,mp4,m4a,3gp,3g2,mj2\r\n"
    "videoCodec=h264\r\n"
    "videoFrameRate=25.000000\r\n"
    "videoWidth=320\r\n"
    "videoHeight=240\r\n"
    "videoAspectRatioX=4\r\n"
    "videoAspectRatioY=3\r\n"
    "duration=4.000000\r\n"
    "audioCodec=aac\r\n"
    "audioSampleRate=48000\r\n"
    "audioChannelCount=2\r\n"
    "audioBitsPerSample=16\r\n";

reeltest::RunResult runWorker(const std::vector<std::string>& arguments, const std::string& workingDirectory) {
    std::vector<std::string> command{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", reeltest::programPath("reeldeck")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return reeltest::runProgram(command, workingDirectory);
}

std::map<std::string, std::string> probe(const std::string& path, const std::string& streams,
                                         const std::string& entries) {
    std::vector<std::string> command{REEL_FFPROBE, "-v", "error"};
    if (!streams.empty()) command.insert(command.end(), {"-select_streams", streams});
    command.insert(command.end(), {"-show_entries", entries, "-of", "default=noprint_wrappers=1", path});
    const reeltest::RunResult run = reeltest::runProgram(command);
    EXPECT_EQ(run.exitCode, 0) << "ffprobe " << entries << " " << path;
    std::map<std::string, std::string> values;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) values.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return values;
}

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
