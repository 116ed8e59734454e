#pragma once
// The tests' side of fake_reeldeck: a script file that tells the fake worker what to do,
// in a temporary folder, and what the worker recorded of its command line.

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace reeltest {

class FakeMedia {
public:
    explicit FakeMedia(const std::string& script, const std::string& name = "clip.txt") : path_(folder_.file(name)) {
        write(script);
    }
    const std::string& path() const { return path_; }
    void write(const std::string& script) const { writeFile(path_, script); }
    void remove() const { std::remove(path_.c_str()); }

    // The arguments of the fake worker's last start, one per entry.
    std::vector<std::string> workerArguments() const {
        std::istringstream lines(readFile(path_ + ".argv"));
        std::vector<std::string> arguments;
        for (std::string line; std::getline(lines, line);) arguments.push_back(line);
        return arguments;
    }

private:
    TempDir folder_;
    std::string path_;
};

// True when this process has no child at all, neither running nor a zombie.
inline bool hasNoChildren() {
    siginfo_t info{};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
}

}  // namespace reeltest
