#include "probe/worker_launch.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "contract/worker_contract.h"
#include "platform/launcher.h"
#include "platform/pipe_io.h"
#include "platform/trace.h"

namespace reel {

namespace {

// The fixed text buffers the launch works in; longer paths and command lines are refused.
constexpr std::size_t kTextCapacity = 4096;
// The capture grows its buffer by this much at a time.
constexpr std::size_t kCaptureStep = 4096;
constexpr double kDefaultStallSeconds = 30.0;

struct WarmLauncher {
    bool wanted = false;
    std::optional<platform::Launcher> launcher;
};

// The launcher of the process, ended with it.
WarmLauncher& warmLauncher() {
    static WarmLauncher warm;
    return warm;
}

// The host whose end ends every wait on a worker; none until the server names it.
platform::NativeHandle& watchedHost() {
    static platform::NativeHandle host = platform::FdTraits::invalid();
    return host;
}

// Read at every wait, so that a setting made while the process runs counts too.
int stallLimitMs() {
    const char* setting = std::getenv("REEL_STALL_SECONDS");
    char* end = nullptr;
    const double seconds = setting ? std::strtod(setting, &end) : 0.0;
    const bool taken = setting && end != setting && *end == '\0' && seconds > 0.0 && seconds < 86400.0;
    return static_cast<int>(std::ceil((taken ? seconds : kDefaultStallSeconds) * 1000.0));
}

struct WorkerPlace {
    std::string directory;
    std::string fileName;
};

WorkerPlace splitAtLastSlash(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string commandLineOf(const std::vector<std::string>& command, const std::string& fileName) {
    std::string line;
    for (const auto& argument : command) line += argument + " ";
    return line + "\"" + fileName + "\"";
}

}  // namespace

std::string WorkerProgram() { return platform::currentExecutableDirectory() + "/" + contract::kWorkerProgram; }

void UseWarmLauncher() { warmLauncher().wanted = true; }

void WatchHostDuringWaits(platform::NativeHandle hostExit) { watchedHost() = hostExit; }

platform::WaitLimit WorkerWaitLimit() { return {watchedHost(), stallLimitMs()}; }

std::optional<platform::ChildProcess> CreateChildProcess(const std::vector<std::string>& arguments,
                                                         const std::string& workingDirectory, bool captureOutput) {
    platform::SpawnRequest request;
    request.arguments = arguments;
    request.workingDirectory = workingDirectory;
    request.captureStdout = captureOutput;
    request.endsWithParent = true;
    WarmLauncher& warm = warmLauncher();
    if (warm.wanted && !arguments.empty() && arguments[0] == WorkerProgram()) {
        if (!warm.launcher || !warm.launcher->alive()) warm.launcher = platform::Launcher::start(WorkerProgram());
        if (warm.launcher) {
            if (std::optional<platform::ChildProcess> child = warm.launcher->spawn(request)) return child;
            platform::trace("the warm launcher started no worker; starting it directly");
        }
    }
    return platform::spawnProcess(request);
}

std::optional<platform::ChildProcess> StartWorkerForFile(const std::vector<std::string>& command, const char* path) {
    if (path == nullptr || command.empty() || std::strlen(path) >= kTextCapacity) return std::nullopt;
    WorkerPlace place = splitAtLastSlash(path);
    std::string commandLine = commandLineOf(command, place.fileName);
    if (commandLine.size() >= kTextCapacity) return std::nullopt;
    platform::trace("commandLine=%s", commandLine.c_str());

    // The file name travels as one argument of its own: quotes, blanks or a leading '-' in
    // it can neither split it nor turn it into an option.
    std::vector<std::string> arguments = command;
    arguments.push_back(place.fileName);
    return CreateChildProcess(arguments, place.directory, true);
}

std::size_t ReadAvailableOutput(platform::ChildProcess& child, char* buffer, std::size_t size) {
    const platform::NativeHandle output = child.stdoutFd();
    for (;;) {
        // Whether the child has ended is asked before the pipe is looked at, so output that
        // it wrote just before its end is still read.
        bool ended = child.hasExited();
        if (platform::waitReadable(output, 0)) {
            platform::IoResult got = platform::readSome(output, buffer, size);
            return got.status == platform::Status::Ok ? got.bytes : 0;
        }
        if (ended) return 0;
        const platform::Wake woke = platform::waitReadableOrExit(output, child.exitFd(), WorkerWaitLimit());
        if (woke == platform::Wake::TimedOut || woke == platform::Wake::Abandoned) {
            platform::trace(woke == platform::Wake::TimedOut ? "the worker stalled" : "the host has gone");
            child.killAndReap();
            return 0;
        }
    }
}

std::string ReadAllOutput(platform::ChildProcess& child) {
    std::string text;
    std::size_t length = 0;
    for (;;) {
        if (length == text.size()) text.resize(text.size() + kCaptureStep);
        std::size_t got = ReadAvailableOutput(child, &text[length], text.size() - length);
        if (got == 0) break;
        length += got;
    }
    text.resize(length);
    return text;
}

}  // namespace reel
