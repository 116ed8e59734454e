#include "source/ffmpeg_source.h"

#include <climits>
#include <cmath>
#include <utility>

#include "contract/settings.h"
#include "platform/input_file.h"
#include "platform/named_pipe.h"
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

std::optional<FrameRing> ringFor(const VideoProperties& p, FrameCarrier carrier) {
    if (carrier != FrameCarrier::Ring || !holdsThePicture(p)) return std::nullopt;
    return FrameRing::make(p.videoWidthNative, p.videoHeightNative);
}

// Where nothing tells how far apart key frames are, a seek's decode is guessed to begin up to a
// second before its frame.
constexpr double kUnknownKeyFrameGapSeconds = 1.0;

}  // namespace

FFMPEGSource::FFMPEGSource(std::string path, const VideoProperties& properties, const SourceOptions& options)
    : path_(std::move(path)),
      properties_(properties),
      ring_(ringFor(properties, options.carrier)),
      frameLayout_(ring_ ? std::optional<contract::FrameLayout>(ring_->frame)
                   : holdsThePicture(properties)
                       ? contract::pipeFrameLayout(properties.videoWidthNative, properties.videoHeightNative)
                       : std::optional<contract::FrameLayout>()),
      // The ring gives its slots back on the video pipe, which then carries requests too.
      seekableRuns_(options.seekableRuns && (ring_ || platform::namedPipesCarryReplies())),
      cache_(frameLayout_ ? frameLayout_->bytes() : 0),
      cacheBudget_(cacheBudgetBytes()),
      keyFrames_(std::llround(kUnknownKeyFrameGapSeconds * static_cast<double>(properties.videoFrameRate))) {}

bool FFMPEGSource::OpenRun(const contract::StartPositions& start) {
    contract::RunRequest request =
        contract::runFrom(path_, start, hasVideo() ? videoRate() : 0.0, hasAudio() ? audioRate() : 0.0);
    request.falseRestarts = falseRestarts_.timestamps();
    request.seekable = seekableRuns_;
    const contract::FrameLayout pipeFrame = frameLayout_ ? *frameLayout_ : contract::FrameLayout();
    if (!ActiveRun::start(run_, request, ring_ ? &*ring_ : nullptr, pipeFrame)) return false;
    costs_.newRunStarted();
    return true;
}

bool FFMPEGSource::startRunFor(const contract::StartPositions& start) {
    platform::trace("a new run from frame %lld, sample frame %lld", static_cast<long long>(start.frame),
                    static_cast<long long>(start.sample));
    if (OpenRun(start)) return true;
    mayStartRun_ = false;
    return false;
}

bool FFMPEGSource::jumpVideo(std::int64_t start, bool seek) {
    if (seek && run_->seekVideo(start)) {
        costs_.sought();
        return true;
    }
    // The run's sound starts where the next sound read asks for it: after a seek, at the
    // seek's own sample frame.
    return startRunFor({start, sampleCounter_});
}

bool FFMPEGSource::jumpAudio(std::int64_t start, bool seek) {
    if (seek && run_->seekAudio(start)) return true;
    // The run's picture starts where the next video read asks for it.
    return startRunFor({frameCounter_, start});
}

void FFMPEGSource::afterRead(platform::Status status) {
    if (status == platform::Status::Ok) return;
    mayStartRun_ = false;
    refusedSeek_ = run_ && run_->refused();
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
    read.restart = keyFrames_.restartFor(wanted);
    read.cached = cache_.find(wanted) != nullptr;
    read.cacheCapacity = cache_.capacity();
    read.frameRate = videoRate();
    read.canSeek = run_ && run_->seekable();
    read.mayJump = mayStartRun_;
    const ReadPlan plan = planVideoRead(read, run_ ? run_->video() : RunStream(), costs_.costs());
    switch (plan.from) {
        case ReadFrom::Cache:
            return cache_.find(wanted);
        case ReadFrom::ReadOn:
            return readOnTo(wanted);
        case ReadFrom::Seek:
        case ReadFrom::NewRun:
            if (!jumpVideo(plan.start, plan.from == ReadFrom::Seek)) return nullptr;
            if (const std::uint8_t* frame = readOnTo(wanted)) return frame;
            // A worker that could not take the start is replaced by a new run, which can.
            if (run_ || !refusedSeek_) return nullptr;
            mayStartRun_ = true;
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
        const TakenFrame frame = run_->nextFrame(cache_, {falseRestarts_, keyFrames_});
        afterRead(frame.status);
        if (!frame.data) return nullptr;
        const std::int64_t restart = run_->segmentRestart();
        costs_.frameCame(askedAt, restart >= 0 ? at - restart : 0);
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
    read.canSeek = run_ && run_->seekable();
    read.mayJump = mayStartRun_;
    const ReadPlan plan = planAudioRead(read, run_ ? run_->audio() : RunStream());
    if (plan.from == ReadFrom::None) return false;
    if (plan.from != ReadFrom::ReadOn && !jumpAudio(plan.start, plan.from == ReadFrom::Seek)) return false;
    audioSought_ = false;
    std::size_t got = 0;
    platform::Status status = run_->readAudio(wanted, buffer, static_cast<std::size_t>(length), got);
    afterRead(status);
    // A worker that could not take the start is replaced by a new run, which can.
    if (refusedSeek_ && !run_) {
        mayStartRun_ = true;
        if (!startRunFor({frameCounter_, wanted})) return false;
        status = run_->readAudio(wanted, buffer, static_cast<std::size_t>(length), got);
        afterRead(status);
    }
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
    // A file that can no longer be read ends the reads after a seek, as a new run would find,
    // though the running worker holds it open still.
    if (run_ && !platform::InputFile::open(path_)) run_.reset();
}

}  // namespace reel
