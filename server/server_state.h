#pragma once
// ServerState: the command server's bookkeeping, one per process, used by the one server
// thread only. The host owns the block, the events and its own process; the server opens
// them at attach and never removes them. The server owns the held media source and the
// stream readers it made, and frees each as soon as the host can no longer reach it: a
// reader when CreateStream puts another in its entry, a source (with its run and workers)
// and all its readers when it is released, displaced by OpenSource, or the server quits.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "launch/worker_launch.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "protocol/shared_block.h"
#include "server/media_source.h"

namespace reel {

// One entry of the stream table: a reader of either kind, made by the held source, or
// empty. Owns its reader.
struct StreamEntry {
    std::unique_ptr<VideoStream> video;
    std::unique_ptr<AudioStream> audio;
    // Set when the reader went with its source: the entry stays taken, so that the host's
    // commands on it are refused as they would be on the reader, until CreateStream.
    bool sourceGone = false;

    bool empty() const { return !video && !audio && !sourceGone; }
};

struct ServerState {
    std::optional<platform::SharedMemory> mapping;  // the mapped SharedBlock
    std::optional<platform::NamedEvent> requestEvent;
    std::optional<platform::NamedEvent> responseEvent;
    std::optional<platform::ProcessWatch> hostProcess;
    // How the server starts its workers: from a warm copy, each wait also ending with the
    // host. Declared after the host's watch, whose handle it holds.
    WorkerLaunch workers;
    bool quit = false;  // set once the quit clean-up has run

    ~ServerState() { dropSource(); }
    ServerState() = default;
    ServerState(const ServerState&) = delete;
    ServerState& operator=(const ServerState&) = delete;

    // Destroys the held source, then every reader in the table (all of them its own).
    void dropSource() {
        source.reset();
        for (StreamEntry& entry : streams) {
            if (entry.empty()) continue;
            entry.video.reset();
            entry.audio.reset();
            entry.sourceGone = true;
        }
    }

    std::array<StreamEntry, kMaxStreams> streams;
    std::unique_ptr<MediaSource> source;  // the held source, or empty

    BlockView view() const { return BlockView(mapping->data()); }
};

}  // namespace reel
