/*
 * Gives the test programs paths, child processes, environment changes, temporary files and a view
 * of the processes on the system. Setting and TempDir make their change in the constructor and
 * undo it in the destructor, so scope decides how long it lasts. The process and socket queries
 * parse text tables under /proc, so each answer is a snapshot that may be outdated at once. A
 * program that does not start or a file that cannot be read shows up as a default or empty result.
 */
#include "test_support.h"

#include <dirent.h>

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
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // above 127 can be. "a-b.mp4" becomes "a_b_mp4".
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return text;
}

std::map<std::string, std::string> keyValueLines(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // getline removes only the '\n', so output with Windows line ends would otherwise keep a
        // '\r' at the end of each value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t equals = line.find('=');
        // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c"; a repeated key keeps
        // its last value.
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
    // The output is read to its end before the wait: a child that fills the pipe blocks in its
    // write and would never exit.
    for (;;) {
        auto got = platform::readSome(child->stdoutFd(), buffer, sizeof buffer);
        if (got.status != platform::Status::Ok) break;
        result.output.append(buffer, got.bytes);
    }
    auto status = child->waitForExit(-1);
    if (status && status->exited) result.exitCode = status->code;
    return result;
}

Setting::Setting(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv may invalidate the pointer from getenv. wasSet_ tells
    // a variable set to nothing from one that was not set, which the destructor removes again.
    if (const char* before = std::getenv(name)) {
        wasSet_ = true;
        before_ = before;
    }
    setenv(name, value, 1);
}

Setting::~Setting() {
    if (wasSet_)
        setenv(name_.c_str(), before_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "reeltest-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so `pattern` then holds the real path. On
    // failure path_ stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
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

std::vector<ProcessEntry> childrenOf(int pid) {
    std::vector<ProcessEntry> children;
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    while (dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        // A process that ended since it was listed, or an entry without a stat file, gives no line
        // and is passed over.
        if (!std::getline(stat, line)) continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        int parent = 0;
        // For "812 (a (b) c) S 800" the text after the last ')' gives state S and parent 800.
        if (!(rest >> state >> parent) || parent != pid) continue;
        const std::size_t open = line.find('(');
        const std::string name = line.substr(open + 1, line.rfind(')') - open - 1);
        // The kernel cuts this name to 15 characters, so "-launch" has to fall within them to be
        // found.
        children.push_back({std::atoi(entry->d_name), state, name.find("-launch") != std::string::npos});
    }
    closedir(proc);
    return children;
}

std::vector<ProcessEntry> workersOf(int pid) {
    std::vector<ProcessEntry> workers;
    for (const ProcessEntry& child : childrenOf(pid)) {
        if (!child.launcher) workers.push_back(child);
    }
    return workers;
}

int pipeSocketsOf(int pid) {
    std::ifstream table("/proc/net/unix");
    // The dashes on both sides keep pid 42 from matching 142 or 420.
    std::string marker = "-" + std::to_string(pid) + "-";
    int count = 0;
    for (std::string line; std::getline(table, line);)
        if (line.find("@KQVideoImporter") != std::string::npos && line.find(marker) != std::string::npos) ++count;
    return count;
}

}  // namespace reeltest
