#include "server/server_entry.h"

#include "server/attach.h"
#include "server/command_loop.h"

namespace reel {

std::string commandLineTail(int argc, const char* const* argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    return tail;
}

int runServer(const std::string& tail) {
    ServerState state;
    // A failed attach ends the process without a word: the host sees it end unanswered.
    if (attach(tail, state)) runCommandLoop(state);
    return 0;
}

}  // namespace reel
