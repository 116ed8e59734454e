#pragma once
// What the command handlers share (commands.cpp): the status answer, the stream index, and
// the shapes of the commands that reach the held source or a reader of one kind. Host
// mistakes get status 1 here: nothing is called and nothing else is written.

#include <cstdint>
#include <cstring>
#include <optional>

#include "protocol/block_records.h"
#include "protocol/host_command.h"
#include "server/forwarding.h"
#include "server/server_state.h"

namespace reel {

inline void answer(const ServerState& state, std::uint32_t status) { state.view().setWord(block::kStatus, status); }

// The stream index at 2052, or none when it lies outside the stream table.
inline std::optional<int> streamIndex(const ServerState& state) {
    std::int32_t index = state.view().int32(layout::kStreamIndex);
    if (index < 0 || index >= kMaxStreams) return std::nullopt;
    return index;
}

// A command that needs a held source: without one it is refused and calls nothing.
template <void (*Forward)(MediaSource&, BlockView)>
void withSource(ServerState& state) {
    if (!state.source) return answer(state, kStatusRefused);
    Forward(*state.source, state.view());
    answer(state, kStatusDone);
}

struct VideoKind {
    using Reader = VideoStream;
    static constexpr std::size_t kFormatSize = kPackedVideoFormatSize;
    static VideoStream* reader(StreamEntry& entry) { return entry.video.get(); }
};

struct AudioKind {
    using Reader = AudioStream;
    static constexpr std::size_t kFormatSize = kPackedAudioFormatSize;
    static AudioStream* reader(StreamEntry& entry) { return entry.audio.get(); }
};

// The entry that the stream index chooses, as the command's kind of reader.
template <typename Kind>
struct Choice {
    typename Kind::Reader* reader = nullptr;  // set when the entry may be called as this kind
    bool emptyEntry = false;
};

template <typename Kind>
Choice<Kind> choose(ServerState& state) {
    auto index = streamIndex(state);
    if (!index) return {};
    StreamEntry& entry = state.streams[static_cast<std::size_t>(*index)];
    if (entry.empty()) return {nullptr, true};
    // None for a reader of the other kind, or one that went with its source.
    return {Kind::reader(entry), false};
}

// A command that needs a reader of its kind in the entry.
template <typename Kind, void (*Forward)(typename Kind::Reader&, BlockView)>
void withReader(ServerState& state) {
    Choice<Kind> choice = choose<Kind>(state);
    if (!choice.reader) return answer(state, kStatusRefused);
    Forward(*choice.reader, state.view());
    answer(state, kStatusDone);
}

// GetVideoFormat and GetAudioFormat: an empty entry answers a zeroed format record; the
// host's other mistakes are refused.
template <typename Kind>
void getFormat(ServerState& state) {
    Choice<Kind> choice = choose<Kind>(state);
    if (choice.reader)
        forwardGetFormat(*choice.reader, state.view());
    else if (choice.emptyEntry)
        std::memset(state.view().at(layout::kFormatRecord), 0, Kind::kFormatSize);
    else
        return answer(state, kStatusRefused);
    answer(state, kStatusDone);
}

}  // namespace reel
