#pragma once
// Small pieces shared by the command handlers (source_commands.cpp, stream_commands.cpp).

#include <cstdint>
#include <optional>

#include "protocol/host_command.h"
#include "server/server_state.h"

namespace reel {

inline void answer(const ServerState& state, std::uint32_t status) {
    state.view().setWord(block::Status, status);
}

// The stream index at 2052, or none when it lies outside the stream table.
inline std::optional<int> streamIndex(const ServerState& state) {
    std::int32_t index = state.view().int32(layout::StreamIndex);
    if (index < 0 || index >= MaxStreams) return std::nullopt;
    return index;
}

// True while the source with that serial has not been destroyed: the held one, or one that
// OpenSource pushed out of its place.
inline bool sourceLives(const ServerState& state, std::uint64_t serial) {
    if (state.source && state.sourceSerial == serial) return true;
    for (const DisplacedSource& displaced : state.displacedSources)
        if (displaced.serial == serial) return true;
    return false;
}

}  // namespace reel
