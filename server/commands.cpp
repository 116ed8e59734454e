#include "server/commands.h"

#include "server/command_loop.h"

namespace reel {

void carryOutCommand(ServerState& state, HostCommand command) {
    switch (command) {
        case HostCommand::Quit: return quitCleanUp(state);
        case HostCommand::OpenSource: return openSource(state);
        case HostCommand::GetSourceInfo: return getSourceInfo(state);
        case HostCommand::GetVideoFormat: return getVideoFormat(state);
        case HostCommand::GetAudioFormat: return getAudioFormat(state);
        case HostCommand::GetStreamTypes: return getStreamTypes(state);
        case HostCommand::SourceOp4: return sourceOp4(state);
        case HostCommand::SourceOp5: return sourceOp5(state);
        case HostCommand::SourceOp8: return sourceOp8(state);
        case HostCommand::ReadVideo: return readVideo(state);
        case HostCommand::ReadAudio: return readAudio(state);
        case HostCommand::VideoStreamOp3: return videoStreamOp3(state);
        case HostCommand::AudioStreamOp3: return audioStreamOp3(state);
        case HostCommand::VideoIsAtEnd: return videoIsAtEnd(state);
        case HostCommand::AudioIsAtEnd: return audioIsAtEnd(state);
        case HostCommand::CreateStream: return createStream(state);
        case HostCommand::GetEntryList: return getEntryList(state);
        case HostCommand::SourceOp10: return sourceOp10(state);
        case HostCommand::Seek: return seek(state);
        case HostCommand::ReleaseSource: return releaseSource(state);
    }
}

}  // namespace reel
