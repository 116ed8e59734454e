#pragma once
// reelhost's exit codes and the failures that lead to them. Scripts rely on the codes; they
// are listed in --help and in docs/host-interface.md.
//
// Every part of reelhost that can fail says so the same way: it answers false (or null) and
// describes the failure, exit code and message, in a `Failure&` it is given.

#include <string>

namespace reel {
namespace tool {

enum ExitCode : int {
    kExitSuccess = 0,
    kExitUsage = 1,           // a wrong command line, or a request the file cannot satisfy
    kExitFileUnreadable = 2,  // the input file is missing or cannot be read
    kExitNotImportable = 3,   // reelport cannot import the file, or it lacks the stream asked for
    kExitServerFailure = 4,   // reelport would not start, died, timed out or refused a command
    kExitOutputFailure = 5,   // an output file or folder cannot be written
};

struct Failure {
    ExitCode code = kExitSuccess;
    std::string message;  // one line, without the program name
};

// Prints "reelhost: <message>" on standard error and answers the failure's exit code.
int report(const Failure& failure);

}  // namespace tool
}  // namespace reel
