#pragma once
// The command loop: serves the host's requests one at a time on the calling thread until
// the host sends Quit or is found gone. Between requests it waits on the request event in
// slices of kCommandLoopSliceMs and tests after each slice whether the host still lives.
//
// Memory: everything the server does allocates with the standard allocators, which throw
// std::bad_alloc when memory cannot be had; the loop turns that into status 1 for the command
// being served, and serves on.

#include "server/server_state.h"

namespace reel {

constexpr int kCommandLoopSliceMs = 10;

// Serves requests of an attached `state` until `state.quit` is set. A host found gone gets
// the quit clean-up and no response.
void runCommandLoop(ServerState& state);

// Ends serving: sets `quit`, destroys the held source and its readers, balances the
// attach's COM set-up and writes status word 0.
void quitCleanUp(ServerState& state);

}  // namespace reel
