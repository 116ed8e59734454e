#include "source/ffmpeg_source.h"

#include <climits>
#include <utility>

#include "contract/settings.h"
#include "platform/trace.h"
#include "source/ffmpeg_audio_stream.h"
#include "source/ffmpeg_video_stream.h"

namespace reel {

namespace {

std::size_t cacheBudgetBytes() {
    const double mebibytes = *contract::settingValue(contract::Setting::CacheMebibytes);
    return static_cast<std::size_t>(mebibytes) * contract::kMebibyte;
}

// Whether the visible picture lies inside the worker frame, and one frame fits an int.
bool holdsThePicture(const VideoProperties& p) {
    if (p.videoWidthNative <= 0 || p.videoHeightNative <= 0) return false;
    if (p.videoWidth < 0 || p.videoHeight < 0 || p.videoCropLeft < 0 || p.videoCropTop < 0) return false;
    if (static_cast<long long>(p.videoCropLeft) + p.videoWidth > p.videoWidthNative) return false;
    if (static_cast<long long>(p.videoCropTop) + p.videoHeight > p.videoHeightNative) return false;
    return contract::pipeFrameLayout(p.videoWidthNative, p.videoHeightNative).bytes() <= INT_MAX;
}

std::optional<FrameRing> ringFor(const VideoProperties& p, FFMPEGSource::FrameCarrier carrier) {
    if (carrier != FFMPEGSource::FrameCarrier::Ring || !holdsThePicture(p)) return std::nullopt;
    return FrameRing::make(p.videoWidthNative, p.videoHeightNative);
}

}  // namespace

FFMPEGSource::FFMPEGSource(std::string path, const VideoProperties& properties, FrameCarrier carrier)
    : path_(std::move(path)),
      properties_(properties),
      ring_(ringFor(properties, carrier)),
      frameLayout_(ring_ ? std::optional<contract::FrameLayout>(ring_->frame)
                   : holdsThePicture(properties)
                       ? contract::pipeFrameLayout(properties.videoWidthNative, properties.videoHeightNative)
                       : std::optional<contract::FrameLayout>()),
      cache_(frameLayout_ ? frameLayout_->bytes() : 0),
      cacheBudget_(cacheBudgetBytes()) {}

bool FFMPEGSource::OpenRun(const contract::StartPositions& start) {
    contract::RunRequest request =
        contract::runFrom(path_, start, hasVideo() ? videoRate() : 0.0, hasAudio() ? audioRate() : 0.0);
    request.falseRestarts = falseRestarts_.timestamps();
    const contract::FrameLayout pipeFrame = frameLayout_ ? *frameLayout_ : contract::FrameLayout();
    if (!ActiveRun::start(run_, request, ring_ ? &*ring_ : nullptr, pipeFrame)) return false;
    costs_.runStarted();
    return true;
}

bool FFMPEGSource::startRunFor(const contract::StartPositions& start) {
    platform::trace("a new run from frame %lld, sample frame %lld", static_cast<long long>(start.frame),
                    static_cast<long long>(start.sample));
    if (OpenRun(start)) return true;
    mayStartRun_ = false;
    return false;
}

void FFMPEGSource::afterRead(platform::Status status) {
    if (status == platform::Status::Ok) return;
    mayStartRun_ = false;
    if (run_ && run_->failed()) run_.reset();
}

contract::StartPositions FFMPEGSource::positionsAt(double seconds) const {
    return {contract::positionAt(videoRate(), seconds), contract::positionAt(audioRate(), seconds)};
}

FFMPEGSource::PlacedFrame FFMPEGSource::takeVideoFrame() {
    PlacedFrame frame{findVideoFrame(frameCounter_), frameCounter_, 0};
    if (!frame.data) return frame;
    frame.stride = static_cast<std::ptrdiff_t>(frameLayout_->stride);
    lastGiven_ = frameCounter_++;
    return frame;
}

const std::uint8_t* FFMPEGSource::findVideoFrame(std::int64_t wanted) {
    if (!frameLayout_) return nullptr;
    VideoRead read;
    read.wanted = wanted;
    read.lastGiven = lastGiven_;
    read.cached = cache_.find(wanted) != nullptr;
    read.cacheCapacity = cache_.capacity();
    read.frameRate = videoRate();
    read.mayStartRun = mayStartRun_;
    const ReadPlan plan = planVideoRead(read, run_ ? run_->video() : RunStream(), costs_.costs());
    switch (plan.from) {
        case ReadFrom::Cache:
            return cache_.find(wanted);
        case ReadFrom::ReadOn:
            return readOnTo(wanted);
        case ReadFrom::NewRun:
            // The run's sound starts where the next sound read asks for it: after a seek, at
            // the seek's own sample frame.
            return startRunFor({plan.start, sampleCounter_}) ? readOnTo(wanted) : nullptr;
        case ReadFrom::None:
            break;
    }
    return nullptr;
}

const std::uint8_t* FFMPEGSource::readOnTo(std::int64_t position) {
    for (;;) {
        const RunCosts::Clock::time_point askedAt = costs_.now();
        const std::int64_t at = run_->video().position;
        const TakenFrame frame = run_->nextFrame(cache_, falseRestarts_);
        afterRead(frame.status);
        if (!frame.data) return nullptr;
        costs_.frameCame(askedAt);
        if (at == position) return frame.data;
    }
}

bool FFMPEGSource::readAudio(std::uint8_t* buffer, int length, int& count, std::int64_t& position) {
    count = 0;
    const std::int64_t wanted = sampleCounter_;
    position = wanted;
    if (length < kSampleFrameBytes) return false;
    AudioRead read;
    read.wanted = wanted;
    read.firstSinceSeek = audioSought_;
    read.runUntouched = run_ && run_->audioUntouched();
    read.sampleRate = audioRate();
    read.mayStartRun = mayStartRun_;
    const ReadPlan plan = planAudioRead(read, run_ ? run_->audio() : RunStream());
    if (plan.from == ReadFrom::None) return false;
    // The run's picture starts where the next video read asks for it.
    if (plan.from == ReadFrom::NewRun && !startRunFor({frameCounter_, plan.start})) return false;
    audioSought_ = false;
    std::size_t got = 0;
    const platform::Status status = run_->readAudio(wanted, buffer, static_cast<std::size_t>(length), got);
    afterRead(status);
    count = static_cast<int>(got);
    sampleCounter_ += static_cast<std::int64_t>(got) / kSampleFrameBytes;
    return status == platform::Status::Ok;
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
    const contract::StartPositions at = positionsAt(seconds);
    frameCounter_ = at.frame;
    sampleCounter_ = at.sample;
    mayStartRun_ = audioSought_ = true;
    // From the first seek on the source is scrubbed: the frames it reads are kept for steps back.
    cache_.setBudget(cacheBudget_);
}

}  // namespace reel
