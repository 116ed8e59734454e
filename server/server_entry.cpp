#include "server/server_entry.h"

#include <cstring>

#include "platform/runtime.h"
#include "server/command_loop.h"

namespace reel {

namespace {

// The event name in a field of the block; none when the field holds no NUL.
std::optional<std::string> eventName(const std::uint8_t* field, std::size_t size) {
    const void* end = std::memchr(field, '\0', size);
    if (!end) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(field),
                       static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - field));
}

std::optional<platform::NamedEvent> openEvent(const std::uint8_t* field, std::size_t size) {
    auto name = eventName(field, size);
    if (!name) return std::nullopt;
    return platform::NamedEvent::open(*name);
}

// The attach step: opens the host's SharedBlock by the command-line tail (used as it is:
// blanks and quotes are part of the name), then the request and response events named in
// the block, and pins the host process whose id the block holds. False when the block cannot
// be mapped (missing, too small, a refused name) or an event can be neither opened nor
// created (including a name without its NUL inside its field); `state` may then hold what
// was opened so far.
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
    state.workers.watchHost(state.hostProcess->exitHandle());
    return true;
}

}  // namespace

int runServer(const std::string& tail) {
    ServerState state;
    // A server starts a worker for every probe and every seek: from a warm copy.
    state.workers.useWarmLauncher();
    InstalledWorkerLaunch installed(state.workers);
    // A failed attach ends the process without a word: the host sees it end unanswered.
    if (attach(tail, state)) runCommandLoop(state);
    return 0;
}

}  // namespace reel
