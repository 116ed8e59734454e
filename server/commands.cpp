/*
 * Finds the handler for a host command code and carries out the commands that open, describe,
 * stream from and release the held source. Handlers take their arguments from the block and share
 * state.source and state.streams. Apart from quitCleanUp, which ends serving, they answer with the
 * status word last, after any results. The remaining table rows are handler templates filled in
 * with a reader kind, a forwarding function or both.
 */
#include "server/commands.h"

#include <cstring>
#include <memory>
#include <string>

#include "server/command_loop.h"
#include "server/handler_support.h"

namespace reel {

namespace {

// The NUL check and the wide copy come before the drop, so a refused path or a failed allocation
// of that copy leaves the held source and its readers as they were.
void openSource(ServerState& state) {
    BlockView view = state.view();
    const std::uint8_t* path = view.at(layout::kPath);
    // The search stops at the field's size, so a path that fills the field without a NUL cannot
    // lead the copy past it.
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(path, '\0', layout::kPathSize));
    if (!end) return answer(state, kStatusRefused);
    // Each byte becomes one 16-bit unit of the same value: no code-page conversion.
    std::u16string widePath(path, end);
    // A held source can no longer be reached once another takes its place: it goes first,
    // with its run, its workers and its readers.
    state.dropSource();
    // When no source can be made the pointer stays null: the previous source is gone by now, and
    // commands that need one are refused.
    state.source.reset(CreateMediaSource(widePath.c_str(), view.word(layout::kOpenArgument)));
    answer(state, state.source ? kStatusDone : kStatusRefused);
}

void getSourceInfo(ServerState& state) {
    if (state.source)
        forwardGetInfo(*state.source, state.view());
    else
        packRecord(state.view(), layout::kSourceInfoRecord, SourceInfo());
    answer(state, kStatusDone);
}

void getStreamTypes(ServerState& state) {
    if (state.source)
        forwardGetStreamTypes(*state.source, state.view());
    else
        state.view().setInt32(layout::kStreamCount, 0);
    answer(state, kStatusDone);
}

void createStream(ServerState& state) {
    auto index = streamIndex(state);
    if (!index) return answer(state, kStatusRefused);
    // Without a held source this stays empty, so the command still answers done and clears the
    // entry, including a sourceGone mark left by dropSource.
    StreamEntry made;
    if (state.source) {
        MediaStream reader = state.source->CreateStream(*index);
        made.video.reset(reader.video);
        made.audio.reset(reader.audio);
    }
    // The reader replaced here can never be called again: it goes at once.
    state.streams[static_cast<std::size_t>(*index)] = std::move(made);
    answer(state, kStatusDone);
}

// Succeeds without a held source too. Entries that had a reader stay taken, so a format request on
// them is refused and not answered with zeros.
void releaseSource(ServerState& state) {
    state.dropSource();
    answer(state, kStatusDone);
}

struct Command {
    HostCommand code;
    CommandHandler handler;
};

// The order of rows has no effect as long as each code appears once, since the first match wins.
// Where a forwarding function has a video and an audio overload, the Kind beside it selects the
// one taking that reader.
constexpr Command kCommands[] = {
    {HostCommand::Quit, quitCleanUp},
    {HostCommand::OpenSource, openSource},
    {HostCommand::GetSourceInfo, getSourceInfo},
    {HostCommand::GetVideoFormat, getFormat<VideoKind>},
    {HostCommand::GetAudioFormat, getFormat<AudioKind>},
    {HostCommand::GetStreamTypes, getStreamTypes},
    {HostCommand::SourceOp4, withSource<forwardSourceOp4>},
    {HostCommand::SourceOp5, withSource<forwardSourceOp5>},
    {HostCommand::SourceOp8, withSource<forwardSourceOp8>},
    {HostCommand::ReadVideo, withReader<VideoKind, forwardRead>},
    {HostCommand::ReadAudio, withReader<AudioKind, forwardRead>},
    {HostCommand::VideoStreamOp3, withReader<VideoKind, forwardStreamOp3>},
    {HostCommand::AudioStreamOp3, withReader<AudioKind, forwardStreamOp3>},
    {HostCommand::VideoIsAtEnd, withReader<VideoKind, forwardIsAtEnd>},
    {HostCommand::AudioIsAtEnd, withReader<AudioKind, forwardIsAtEnd>},
    {HostCommand::CreateStream, createStream},
    {HostCommand::GetEntryList, withSource<forwardGetEntryList>},
    {HostCommand::SourceOp10, withSource<forwardSourceOp10>},
    {HostCommand::Seek, withSource<forwardSeek>},
    {HostCommand::ReleaseSource, releaseSource},
    {HostCommand::GetVideoColour, withReader<VideoKind, forwardGetColour>},
};

}  // namespace

CommandHandler handlerFor(std::int32_t code) {
    // Codes are compared as plain integers, so an unknown number from the host is never turned
    // into a HostCommand; the caller must test for null.
    for (const Command& command : kCommands) {
        if (static_cast<std::int32_t>(command.code) == code) return command.handler;
    }
    return nullptr;
}

}  // namespace reel
