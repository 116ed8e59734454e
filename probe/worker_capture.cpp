#include "probe/worker_capture.h"

#include <cstring>

#include "platform/pipe_io.h"
#include "platform/trace.h"

namespace reel {

namespace {

// The fixed text buffers the launch works in; longer paths and command lines are refused.
constexpr std::size_t kTextCapacity = 4096;
// The capture grows its buffer by this much at a time.
constexpr std::size_t kCaptureStep = 4096;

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
