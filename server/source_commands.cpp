/*
 * Handles the commands aimed at the held source, and keeps what they displace. A source replaced
 * by an open moves to state.displacedSources and a reader replaced in the table moves to
 * state.replacedReaders, so neither is destroyed by that command. Serial numbers tie each reader
 * to the source that made it; the stream commands check them before calling a reader. Commands
 * that cannot do without a source go through withSource.
 */
#include <cstring>
#include <string>

#include "protocol/block_records.h"
#include "server/commands.h"
#include "server/forwarding.h"
#include "server/handler_support.h"

namespace reel {

void openSource(ServerState& state) {
    BlockView view = state.view();
    const std::uint8_t* path = view.at(layout::Path);
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(path, '\0', layout::PathSize));
    if (!end) return answer(state, StatusRefused);
    // Each byte becomes one 16-bit unit of the same value: no code-page conversion.
    std::u16string widePath(path, end);
    // Made while the previous source is still held. A failed open displaces that source all the
    // same and leaves none held.
    MediaSource* made = CreateMediaSource(widePath.c_str(), view.word(layout::OpenArgument));
    // The serial is stored with the source, so readers made by it can still be matched to it. The
    // move empties state.source, so the reset below destroys nothing.
    if (state.source) state.displacedSources.push_back({state.sourceSerial, std::move(state.source)});
    state.source.reset(made);
    // Only a successful open uses up a number: after two sources the next gets 3, while a failed
    // open sets 0 and leaves the count alone.
    state.sourceSerial = made ? ++state.sourcesMade : 0;
    answer(state, made ? StatusDone : StatusRefused);
}

void getSourceInfo(ServerState& state) {
    if (state.source)
        forwardGetInfo(*state.source, state.view());
    else
        packRecord(state.view(), layout::SourceInfoRecord, SourceInfo());
    answer(state, StatusDone);
}

void getStreamTypes(ServerState& state) {
    if (state.source)
        forwardGetStreamTypes(*state.source, state.view());
    else
        state.view().setInt32(layout::StreamCount, 0);
    answer(state, StatusDone);
}

// Commands that need a held source: without one they are refused and call nothing.
template <typename Forward>
static void withSource(ServerState& state, Forward forward) {
    // Refusing here keeps the forwarding functions free of null checks, as they take the source by
    // reference.
    if (!state.source) return answer(state, StatusRefused);
    forward(*state.source, state.view());
    answer(state, StatusDone);
}

void sourceOp4(ServerState& state) {
    withSource(state, [](MediaSource& source, BlockView) { forwardSourceOp4(source); });
}

void sourceOp5(ServerState& state) {
    withSource(state, [](MediaSource& source, BlockView) { forwardSourceOp5(source); });
}

void sourceOp8(ServerState& state) { withSource(state, forwardSourceOp8); }

void getEntryList(ServerState& state) { withSource(state, forwardGetEntryList); }

void sourceOp10(ServerState& state) { withSource(state, forwardSourceOp10); }

void seek(ServerState& state) { withSource(state, forwardSeek); }

void createStream(ServerState& state) {
    auto index = streamIndex(state);
    if (!index) return answer(state, StatusRefused);
    StreamEntry made;
    if (state.source) {
        MediaStream reader = state.source->CreateStream(*index);
        made.video.reset(reader.video);
        made.audio.reset(reader.audio);
        // Copied now because state.sourceSerial changes with the next open or release, while the
        // reader stays bound to its maker.
        made.sourceSerial = state.sourceSerial;
    }
    StreamEntry& entry = state.streams[*index];
    // The reader replaced here is never called again, but it is not destroyed by a command.
    if (!entry.empty()) state.replacedReaders.push_back(std::move(entry));
    entry = std::move(made);
    answer(state, StatusDone);
}

// Unlike an open, this destroys the held source at once. The table entries stay with their old
// serials, and displaced sources are not touched. Without a held source it still answers done.
void releaseSource(ServerState& state) {
    state.source.reset();
    state.sourceSerial = 0;
    answer(state, StatusDone);
}

}  // namespace reel
