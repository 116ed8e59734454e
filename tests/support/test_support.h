#pragma once
// Helpers shared by the test programs: where the built programs and the generated media
// fixtures are, and running a program to collect its output and exit code.

#include <map>
#include <string>
#include <vector>

namespace reeltest {

// Path of a program built by this tree (reelport, reeldeck, reelhost, ...).
std::string programPath(const std::string& name);
// Path of a generated media fixture (see tests/fixtures/make_fixtures.sh).
std::string fixturePath(const std::string& name);

struct RunResult {
    bool started = false;
    int exitCode = -1;   // 0 to 255 when the program exited; -1 when killed or not started
    std::string output;  // everything the program wrote to standard output
};

// Runs arguments[0] with the rest as its arguments and waits for it to end. With
// `withStandardError`, what it writes to standard error is in the output too.
RunResult runProgram(const std::vector<std::string>& arguments, const std::string& workingDirectory = std::string(),
                     bool withStandardError = false);

// Sets an environment variable while it lives (for this process and the programs it starts
// meanwhile), and puts back what was there before: the one way tests change the environment.
class Setting {
public:
    Setting(const char* name, const char* value);
    ~Setting();
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

private:
    std::string name_;
    bool wasSet_ = false;
    std::string before_;
};

// A fresh empty directory under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// `text` as a part of a test's name: every character but letters and digits becomes '_'.
std::string testNameOf(std::string text);

// The "key=value" lines of a program's output by key; other lines are left out.
std::map<std::string, std::string> keyValueLines(const std::string& text);

struct ProcessEntry {
    int pid;
    char state;     // 'Z' for a zombie
    bool launcher;  // reeldeck in its launcher role
};
// The child processes of `pid`, zombies included.
std::vector<ProcessEntry> childrenOf(int pid);
// The children of `pid` that are not its launcher: its workers, and zombies.
std::vector<ProcessEntry> workersOf(int pid);

// The sockets in the system named after one of the pipes of a run started by `pid` (reelport, or a test that starts
// runs itself).
int pipeSocketsOf(int pid);

// Whole file as bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

}  // namespace reeltest
