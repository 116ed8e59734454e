// reelhost: imports media through reelport from the command line (usage: reelhost --help).

#include <cstdio>
#include <string>
#include <vector>

#include "host/reelhost/arguments.h"
#include "host/reelhost/commands.h"

// Parses the arguments and hands over to one command, whose return value becomes the exit code of
// the process.
int main(int argc, char** argv) {
    using namespace reel::tool;
    ParsedArguments parsed = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    // Help is tested before the error: if both are set, the usage text goes to standard output and
    // the run succeeds.
    if (parsed.helpWanted) {
        std::fputs(usageText().c_str(), stdout);
        return kExitSuccess;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "reelhost: %s\nTry 'reelhost --help'.\n", parsed.error.c_str());
        return kExitUsage;
    }
    const ToolOptions& options = parsed.options;
    switch (options.command) {
        case Command::Probe:
            return runProbe(options);
        case Command::Info:
            return runInfo(options);
        case Command::Frames:
            return runFrames(options);
        case Command::Audio:
            return runAudio(options);
        case Command::Sheet:
            return runSheet(options);
    }
    // Reached only if `command` holds none of the values above; each case returns by itself.
    return kExitUsage;
}
