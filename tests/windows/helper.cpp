// win_helper: the child that the Windows platform tests start. Its first argument says what
// it does; what it finds goes to standard output, which the tests capture.
//
//   args A B ...            prints each argument (as UTF-8) followed by '|'
//   cwd                     prints its working directory
//   exit N                  ends with exit code N
//   crash                   ends by an access violation
//   sleep MS                sleeps, then ends with 0
//   print N                 prints N bytes of the pattern (see pattern.h)
//   set-event VALUE         SetEvent on the handle VALUE, in case it was inherited
//   watch TOKEN             "alive PID" when ProcessWatch::open(TOKEN) sees a process, else "gone"
//   pipe-write NAME N       connects to the named pipe, writes N pattern bytes, prints "ok"
//   pipe-write-hold NAME N  as pipe-write, then keeps the pipe open for a minute
//   pipe-write-until-cut NAME  writes until a write fails; prints "closed" when the reader went
//   parent                  starts "sleep 60000" as its own child, prints the child's pid,
//                           then sleeps a minute

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "pattern.h"
#include "platform/named_pipe.h"
#include "platform/pipe_io.h"
#include "platform/process.h"
#include "platform/runtime.h"

namespace {

HANDLE handleOf(const char* text) { return LongToHandle(static_cast<LONG>(std::strtol(text, nullptr, 0))); }

int writePattern(platform::NativeHandle out, std::size_t bytes) {
    const std::vector<unsigned char> data = wintest::patternBytes(0, bytes);
    return platform::writeAll(out, data.data(), data.size()).status == platform::Status::Ok ? 0 : 3;
}

}  // namespace

int main(int narrowCount, char** narrowValues) {
    platform::ProgramArguments arguments(narrowCount, narrowValues);
    const int argc = arguments.count();
    char** argv = arguments.values();
    if (argc < 2) return 100;
    const std::string mode = argv[1];
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) std::printf("%s|", argv[i]);
        return 0;
    }
    if (mode == "cwd") {
        char directory[MAX_PATH];
        GetCurrentDirectoryA(sizeof directory, directory);
        std::printf("%s", directory);
        return 0;
    }
    if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
    if (mode == "crash") {
        RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        return 101;
    }
    if (mode == "sleep" && argc == 3) {
        Sleep(static_cast<DWORD>(std::atol(argv[2])));
        return 0;
    }
    if (mode == "print" && argc == 3) {
        std::fflush(stdout);
        return writePattern(GetStdHandle(STD_OUTPUT_HANDLE), static_cast<std::size_t>(std::atol(argv[2])));
    }
    if (mode == "set-event" && argc == 3) {
        SetEvent(handleOf(argv[2]));
        return 0;
    }
    if (mode == "watch" && argc == 3) {
        const auto token = static_cast<std::int32_t>(std::strtol(argv[2], nullptr, 0));
        if (platform::ProcessWatch::open(token).isAlive())
            std::printf("alive %lu", static_cast<unsigned long>(GetProcessId(handleOf(argv[2]))));
        else
            std::printf("gone");
        return 0;
    }
    if ((mode == "pipe-write" || mode == "pipe-write-hold") && argc == 4) {
        platform::UniqueFd pipe = platform::connectNamedPipe(argv[2], 0);
        if (!pipe) {
            std::printf("no pipe");
            return 2;
        }
        const int result = writePattern(pipe.get(), static_cast<std::size_t>(std::atol(argv[3])));
        std::printf(result == 0 ? "ok" : "write failed");
        if (mode == "pipe-write-hold") {
            std::fflush(stdout);
            Sleep(60000);
        }
        return result;
    }
    if (mode == "pipe-write-until-cut" && argc == 3) {
        platform::UniqueFd pipe = platform::connectNamedPipe(argv[2], 0);
        if (!pipe) return 2;
        const std::vector<unsigned char> block(65536, 0x5A);
        for (;;) {
            platform::IoResult result = platform::writeAll(pipe.get(), block.data(), block.size());
            if (result.status == platform::Status::Ok) continue;
            if (result.status == platform::Status::Closed)
                std::printf("closed");
            else
                std::printf("failed %d", result.error);
            return 0;
        }
    }
    if (mode == "parent") {
        platform::SpawnRequest request;
        request.arguments = {argv[0], "sleep", "60000"};
        request.endsWithParent = true;
        std::optional<platform::ChildProcess> child = platform::spawnProcess(request);
        if (!child) return 2;
        std::printf("%d", static_cast<int>(child->pid()));
        std::fflush(stdout);
        Sleep(60000);
        return 0;
    }
    return 100;
}
