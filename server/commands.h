#pragma once
// The twenty command handlers. Each reads its arguments from the SharedBlock, reaches the
// held source or a reader of the stream table through the forwarding layer, writes its
// results and the status word. Host mistakes (a stream index outside the table, a stream
// command on an empty entry, on a reader of the other kind or of a released source, a
// source command without a source where one is needed, a path without its NUL) are
// answered with status 1: nothing is called and nothing else is written.

#include "protocol/host_command.h"
#include "server/server_state.h"

namespace reel {

// Carries out one known command. Called on the server thread between request and response.
void carryOutCommand(ServerState& state, HostCommand command);

// Handlers of the commands that reach the source (source_commands.cpp).
void openSource(ServerState& state);
void getSourceInfo(ServerState& state);
void getStreamTypes(ServerState& state);
void sourceOp4(ServerState& state);
void sourceOp5(ServerState& state);
void sourceOp8(ServerState& state);
void createStream(ServerState& state);
void getEntryList(ServerState& state);
void sourceOp10(ServerState& state);
void seek(ServerState& state);
void releaseSource(ServerState& state);

// Handlers of the commands that reach a reader (stream_commands.cpp).
void getVideoFormat(ServerState& state);
void getAudioFormat(ServerState& state);
void readVideo(ServerState& state);
void readAudio(ServerState& state);
void videoStreamOp3(ServerState& state);
void audioStreamOp3(ServerState& state);
void videoIsAtEnd(ServerState& state);
void audioIsAtEnd(ServerState& state);

}  // namespace reel
