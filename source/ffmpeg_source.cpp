#include "source/ffmpeg_source.h"

#include <memory>
#include <utility>

#include "contract/worker_contract.h"
#include "platform/pipe_io.h"
#include "source/ffmpeg_audio_stream.h"
#include "source/ffmpeg_video_stream.h"

namespace reel {

FFMPEGSource::FFMPEGSource(std::string path, const VideoProperties& properties)
    : path_(std::move(path)), properties_(properties) {}

FFMPEGSource::~FFMPEGSource() { CloseRun(); }

bool FFMPEGSource::OpenRun(double seconds) {
    if (!FFMPEGOpenPipes(path_.c_str(), seconds, run_)) return false;
    setCountersFor(seconds);
    return true;
}

void FFMPEGSource::CloseRun() { FFMPEGClosePipes(run_); }

int FFMPEGSource::readPipe(platform::NativeHandle pipe, std::uint8_t* buffer, int length, int& count) {
    if (FFMPEGReadPipe(pipe, buffer, length, count)) return 1;
    // A pipe at its end reads as readable: the other stream may still have more to come.
    if (!platform::waitReadable(pipe, 0)) CloseRun();
    return 0;
}

void FFMPEGSource::setCountersFor(double seconds) {
    frameCounter_ = contract::positionAt(static_cast<double>(properties_.videoFrameRate), seconds);
    sampleCounter_ = contract::positionAt(static_cast<double>(properties_.audioSampleRate), seconds);
}

SourceInfo FFMPEGSource::GetInfo() {
    SourceInfo info;
    info.valid = true;
    info.duration = static_cast<double>(properties_.duration);
    return info;
}

void FFMPEGSource::GetStreamTypes(std::uint32_t, std::int32_t types[kMaxStreams], std::int32_t& count) {
    count = 0;
    if (hasVideo()) types[count++] = StreamTypeVideo;
    if (hasAudio()) types[count++] = StreamTypeAudio;
}

MediaStream FFMPEGSource::CreateStream(std::int32_t index) {
    MediaStream stream;
    if (index == 0 && hasVideo())
        stream.video = FFMPEGVideoStream::Create(*this).release();
    else if (index == 0 || index == 1)
        stream.audio = FFMPEGAudioStream::Create(*this).release();
    return stream;
}

void FFMPEGSource::Seek(double seconds) {
    CloseRun();
    // A run that does not start leaves the counters to the seek.
    if (!OpenRun(seconds)) setCountersFor(seconds);
}

}  // namespace reel
