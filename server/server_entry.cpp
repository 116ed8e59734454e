#include "server/server_entry.h"

#include "server/attach.h"
#include "server/command_loop.h"

namespace reel {

int runServer(const std::string& tail) {
    ServerState state;
    // A failed attach ends the process without a word: the host sees it end unanswered.
    if (attach(tail, state)) runCommandLoop(state);
    return 0;
}

}  // namespace reel
