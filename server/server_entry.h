#pragma once
// reelport's entry in server mode: the command-line tail and the run from attach to exit.

#include <string>

namespace reel {

// reelport's arguments after its own name, joined with single blanks ("-i" "my clip.mp4"
// gives "-i my clip.mp4"; an empty argument adds its blank). Empty without arguments.
// Inline, so that a test can take the tail without linking the server and its media source.
inline std::string commandLineTail(int argc, const char* const* argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    return tail;
}

// Attaches to the SharedBlock named `tail` and serves the host until Quit or until the host
// is gone. Answers the process exit code: 0 in every case, also when the attach fails.
int runServer(const std::string& tail);

}  // namespace reel
