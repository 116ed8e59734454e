#include "server/attach.h"

#include <cstring>

#include "platform/runtime.h"
#include "probe/worker_launch.h"

namespace reel {

// The event name in a field of the block; none when the field holds no NUL.
static std::optional<std::string> eventName(const std::uint8_t* field, std::size_t size) {
    const void* end = std::memchr(field, '\0', size);
    if (!end) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(field),
                       static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - field));
}

static std::optional<platform::NamedEvent> openEvent(const std::uint8_t* field, std::size_t size) {
    auto name = eventName(field, size);
    if (!name) return std::nullopt;
    return platform::NamedEvent::open(*name);
}

bool attach(const std::string& tail, ServerState& state) {
    platform::comInitialize();
    state.mapping = platform::SharedMemory::open(tail, block::kSize);
    if (!state.mapping) return false;
    BlockView view = state.view();
    state.requestEvent = openEvent(view.at(block::kRequestEventName), block::kRequestEventNameSize);
    if (!state.requestEvent) return false;
    state.responseEvent = openEvent(view.at(block::kResponseEventName), block::kResponseEventNameSize);
    if (!state.responseEvent) return false;
    // An id of 0 or below gives a watch that reports the host gone.
    state.hostProcess = platform::ProcessWatch::open(view.int32(block::kHostProcess));
    // A command that waits on a worker ends its wait when the host goes, too.
    WatchHostDuringWaits(state.hostProcess->exitHandle());
    return true;
}

}  // namespace reel
