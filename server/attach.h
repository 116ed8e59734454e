#pragma once
// The server's attach step: opens the host's SharedBlock by the command-line tail, then the
// request and response events named in the block, and pins the host process whose id the
// block holds.

#include <string>

#include "server/server_state.h"

namespace reel {

// Fills a fresh `state` from the block named `tail` (used as it is: blanks and quotes are
// part of the name). False when the block cannot be mapped (missing, too small, a refused
// name) or an event can be neither opened nor created (including a name without its NUL
// inside its field); `state` may then hold what was opened so far.
bool attach(const std::string& tail, ServerState& state);

}  // namespace reel
