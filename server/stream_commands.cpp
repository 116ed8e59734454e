#include <cstring>

#include "protocol/block_records.h"
#include "server/commands.h"
#include "server/forwarding.h"
#include "server/handler_support.h"

namespace reel {

namespace {

struct VideoKind {
    using Reader = VideoStream;
    static constexpr std::size_t FormatSize = PackedVideoFormatSize;
    static VideoStream* reader(StreamEntry& entry) { return entry.video.get(); }
};

struct AudioKind {
    using Reader = AudioStream;
    static constexpr std::size_t FormatSize = PackedAudioFormatSize;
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
    StreamEntry& entry = state.streams[*index];
    if (entry.empty()) return {nullptr, true};
    auto* reader = Kind::reader(entry);
    // A reader of the other kind, or one whose source is gone, must not be called.
    if (!reader || !sourceLives(state, entry.sourceSerial)) return {};
    return {reader, false};
}

// An empty entry answers a zeroed format record; the host's other mistakes are refused.
template <typename Kind>
void getFormat(ServerState& state) {
    Choice<Kind> choice = choose<Kind>(state);
    if (choice.reader)
        forwardGetFormat(*choice.reader, state.view());
    else if (choice.emptyEntry)
        std::memset(state.view().at(layout::FormatRecord), 0, Kind::FormatSize);
    else
        return answer(state, StatusRefused);
    answer(state, StatusDone);
}

// Commands that need a reader of their kind in the entry.
template <typename Kind, typename Forward>
void withReader(ServerState& state, Forward forward) {
    Choice<Kind> choice = choose<Kind>(state);
    if (!choice.reader) return answer(state, StatusRefused);
    forward(*choice.reader, state.view());
    answer(state, StatusDone);
}

}  // namespace

void getVideoFormat(ServerState& state) { getFormat<VideoKind>(state); }

void getAudioFormat(ServerState& state) { getFormat<AudioKind>(state); }

void readVideo(ServerState& state) {
    withReader<VideoKind>(state, [](VideoStream& reader, BlockView block) { forwardRead(reader, block); });
}

void readAudio(ServerState& state) {
    withReader<AudioKind>(state, [](AudioStream& reader, BlockView block) { forwardRead(reader, block); });
}

void videoStreamOp3(ServerState& state) {
    withReader<VideoKind>(state, [](VideoStream& reader, BlockView) { forwardStreamOp3(reader); });
}

void audioStreamOp3(ServerState& state) {
    withReader<AudioKind>(state, [](AudioStream& reader, BlockView) { forwardStreamOp3(reader); });
}

void videoIsAtEnd(ServerState& state) {
    withReader<VideoKind>(state, [](VideoStream& reader, BlockView block) { forwardIsAtEnd(reader, block); });
}

void audioIsAtEnd(ServerState& state) {
    withReader<AudioKind>(state, [](AudioStream& reader, BlockView block) { forwardIsAtEnd(reader, block); });
}

}  // namespace reel
