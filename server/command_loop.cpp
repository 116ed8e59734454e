#include "server/command_loop.h"

#include <cstdlib>
#include <new>

#include "platform/process.h"
#include "platform/runtime.h"
#include "platform/trace.h"
#include "protocol/host_command.h"
#include "server/commands.h"

namespace reel {

void quitCleanUp(ServerState& state) {
    state.quit = true;
    state.dropSource();
    platform::comUninitialize();
    state.view().setWord(block::kStatus, kStatusDone);
}

static void carryOut(ServerState& state, CommandHandler handler) {
    try {
        handler(state);
    } catch (const std::bad_alloc&) {
        platform::trace("a command ran out of memory");
        state.view().setWord(block::kStatus, kStatusRefused);
    }
}

// Waits for the next request. False when the host is gone before one came.
static bool awaitRequest(ServerState& state) {
    while (state.requestEvent->wait(kCommandLoopSliceMs) != platform::Status::Ok) {
        if (!state.hostProcess->isAlive()) return false;
        // A worker that has ended by itself leaves no zombie while reelport waits.
        platform::reapEndedChildren();
    }
    return true;
}

void runCommandLoop(ServerState& state) {
    while (!state.quit) {
        if (!awaitRequest(state)) {
            quitCleanUp(state);
            return;
        }
        std::int32_t code = state.view().int32(block::kCommandCode);
        if (!platform::heapLooksIntact()) std::abort();
        if (CommandHandler handler = handlerFor(code)) carryOut(state, handler);
        state.responseEvent->set();
        platform::reapEndedChildren();
    }
}

}  // namespace reel
