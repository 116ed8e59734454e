#pragma once
// A warm launcher: one copy of a program, started once and kept waiting on a private channel
// (a socket pair inherited from its parent, with no name anyone else can reach), that starts
// each child the parent asks for as a fork of itself running the program's own main on an
// argument vector. A child so started costs no program start and no loading of libraries, and
// still runs in a process of its own.
//
// The parent is made the child's parent (a child subreaper), so that a launched child is a
// ChildProcess like any other: its pid and exit status are the parent's to wait for, and it
// is killed when the parent dies. The launcher ends when its channel closes, that is when the
// parent ends or dies. Owned and used by one thread.

#include <optional>
#include <string>

#include "platform/process.h"
#include "platform/unique_handle.h"

namespace platform {

// The one argument that starts a program in its launcher role; the channel is then its
// descriptor 3.
constexpr char kLauncherRole[] = "--launcher";

class Launcher {
public:
    // Starts `program` in its launcher role. Empty when it cannot be started.
    static std::optional<Launcher> start(const std::string& program);

    // A child as spawnProcess(request) would start it, except that it runs the launcher's
    // main on request.arguments instead of executing request.arguments[0]. Empty when the
    // child was not started: the working directory does not exist, or the launcher is gone
    // or failed (alive() then says false and the launcher serves no more).
    std::optional<ChildProcess> spawn(const SpawnRequest& request);

    bool alive();

private:
    Launcher(ChildProcess process, UniqueFd channel) : process_(std::move(process)), channel_(std::move(channel)) {}

    ChildProcess process_;
    UniqueFd channel_;
};

// Whether `descriptor` is a launcher's channel, handed over by Launcher::start.
bool isLaunchChannel(int descriptor);

// The launcher's side: serves the requests of `channel` until it closes, and answers the exit
// code to return from main. Each child runs `main` with the request's arguments and ends with
// its result. The launcher's name (as ps shows it) gets "-launcher" added; its children keep
// the program's.
int serveLaunches(int channel, int (*main)(int argc, char** argv));

}  // namespace platform
