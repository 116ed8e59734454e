#pragma once
// ServerState: the command server's bookkeeping, one per process, used by the one server
// thread only. The host owns the block, the events and its own process; the server opens
// them at attach and never removes them. The server owns the media sources and every
// stream reader they made, until the process ends.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "protocol/shared_block.h"
#include "server/media_source.h"

namespace reel {

// One entry of the stream table: a reader of either kind, or empty, and the source that
// made it. Owns its reader.
struct StreamEntry {
    std::unique_ptr<VideoStream> video;
    std::unique_ptr<AudioStream> audio;
    std::uint64_t sourceSerial = 0;  // serial of the source that made the reader

    bool empty() const { return !video && !audio; }
};

// A source that OpenSource pushed out of its place: unreachable by the host, but its
// readers may still be in the stream table, so it lives until the process ends.
struct DisplacedSource {
    std::uint64_t serial = 0;
    std::unique_ptr<MediaSource> source;
};

struct ServerState {
    std::optional<platform::SharedMemory> mapping;  // the mapped SharedBlock
    std::optional<platform::NamedEvent> requestEvent;
    std::optional<platform::NamedEvent> responseEvent;
    std::optional<platform::ProcessWatch> hostProcess;
    bool quit = false;  // set once the quit clean-up has run

    // At the end of the process every source is destroyed first and every reader after it
    // (see the destructor), as with a source released by the host while its readers stay in
    // the table.
    ~ServerState() {
        source.reset();
        displacedSources.clear();
        replacedReaders.clear();
        for (StreamEntry& entry : streams) entry = StreamEntry();
    }
    ServerState() = default;
    ServerState(const ServerState&) = delete;
    ServerState& operator=(const ServerState&) = delete;

    std::array<StreamEntry, kMaxStreams> streams;
    // Readers that CreateStream replaced in the table: never called again, never destroyed
    // by a command.
    std::vector<StreamEntry> replacedReaders;

    std::vector<DisplacedSource> displacedSources;
    std::unique_ptr<MediaSource> source;  // the held source, or empty
    std::uint64_t sourceSerial = 0;       // serial of `source`; serials start at 1
    std::uint64_t sourcesMade = 0;

    BlockView view() const { return BlockView(mapping->data()); }
};

}  // namespace reel
