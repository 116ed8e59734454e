#include "test_support.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/pipe_io.h"
#include "platform/process.h"

namespace reeltest {

std::string programPath(const std::string& name) { return std::string(REEL_BIN_DIR) + "/" + name; }

std::string fixturePath(const std::string& name) { return std::string(REEL_FIXTURE_DIR) + "/" + name; }

std::string testNameOf(std::string text) {
    for (char& c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return text;
}

std::map<std::string, std::string> keyValueLines(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

RunResult runProgram(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                     bool withStandardError) {
    RunResult result;
    platform::SpawnRequest request;
    request.arguments = arguments;
    request.workingDirectory = workingDirectory;
    request.captureStdout = true;
    request.stderrToStdout = withStandardError;
    auto child = platform::spawnProcess(request);
    if (!child) return result;
    result.started = true;
    char buffer[65536];
    for (;;) {
        auto got = platform::readSome(child->stdoutFd(), buffer, sizeof buffer);
        if (got.status != platform::Status::Ok) break;
        result.output.append(buffer, got.bytes);
    }
    auto status = child->waitForExit(-1);
    if (status && status->exited) result.exitCode = status->code;
    return result;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "reeltest-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace reeltest
