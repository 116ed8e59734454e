#pragma once
// The host's commands: one table (commands.cpp) names the handler of every command code.
// Each handler reads its arguments from the SharedBlock, reaches the held source or a reader
// of the stream table through the forwarding layer, writes its results and the status word.
// Host mistakes (a stream index outside the table, a stream command on an empty entry, on a
// reader of the other kind or of a released source, a source command without a source where
// one is needed, a path without its NUL) are answered with status 1: nothing is called and
// nothing else is written.

#include <cstdint>

#include "server/server_state.h"

namespace reel {

using CommandHandler = void (*)(ServerState& state);

// The handler of the command with `code`; null for a code that names no command. Handlers
// run on the server thread between a request and its response.
CommandHandler handlerFor(std::int32_t code);

}  // namespace reel
