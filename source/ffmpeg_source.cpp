#include "source/ffmpeg_source.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "contract/settings.h"
#include "contract/worker_contract.h"
#include "platform/pipe_io.h"
#include "platform/trace.h"
#include "source/ffmpeg_audio_stream.h"
#include "source/ffmpeg_video_stream.h"

namespace reel {

namespace {

// Before anything is measured, reading on may pass a second of frames.
constexpr double kFirstReachSeconds = 1.0;
// However cheap reading on is, a new run serves a jump of more than this.
constexpr double kLongestReachSeconds = 2.0;
// Reading on through audio costs little beside decoding it.
constexpr double kAudioReachSeconds = 10.0;
// A frame at most this many frames before the last one given is a step back.
constexpr std::int64_t kStepBackWindow = 8;
// The frame ring's size; it holds at least two frames, and of small ones no more than a
// worker can get far ahead with.
constexpr std::size_t kRingBytes = 32 * 1024 * 1024;
constexpr std::size_t kMostRingSlots = 1024;
// How much each new measurement counts in the smoothed costs.
constexpr double kCostWeight = 0.25;
// False restart points kept per source: they go on each worker's command line.
constexpr std::size_t kMostFalseRestarts = 1024;

std::size_t cacheBudgetBytes() {
    const double mebibytes = *contract::settingValue(contract::Setting::CacheMebibytes);
    return static_cast<std::size_t>(mebibytes) * contract::kMebibyte;
}

// The bytes of one worker frame, when the visible picture lies inside it and one frame fits an
// int; else 0.
int workerFrameBytes(const VideoProperties& p) {
    if (p.videoWidthNative <= 0 || p.videoHeightNative <= 0) return 0;
    if (p.videoWidth < 0 || p.videoHeight < 0 || p.videoCropLeft < 0 || p.videoCropTop < 0) return 0;
    if (static_cast<long long>(p.videoCropLeft) + p.videoWidth > p.videoWidthNative) return 0;
    if (static_cast<long long>(p.videoCropTop) + p.videoHeight > p.videoHeightNative) return 0;
    const long long bytes = static_cast<long long>(p.videoWidthNative) * p.videoHeightNative * contract::kBytesPerPixel;
    return bytes <= INT_MAX ? static_cast<int>(bytes) : 0;
}

// A ring for worker frames of the properties' native size, where the system can hand one over.
std::optional<FrameRing> makeRing(const VideoProperties& p, int frameBytes) {
    if (frameBytes == 0) return std::nullopt;
    const std::size_t slotBytes = contract::ringSlotBytes(p.videoWidthNative, p.videoHeightNative);
    const std::size_t slots = std::clamp<std::size_t>(kRingBytes / slotBytes, contract::kMinRingSlots, kMostRingSlots);
    std::optional<platform::SharedMemory> memory = platform::SharedMemory::createUnnamed(slots * slotBytes);
    if (!memory) return std::nullopt;
    return FrameRing{std::move(*memory), {static_cast<int>(slots), p.videoWidthNative, p.videoHeightNative}, slotBytes};
}

double smoothed(double average, double latest) {
    return average > 0 ? average + kCostWeight * (latest - average) : latest;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

FFMPEGSource::FFMPEGSource(std::string path, const VideoProperties& properties)
    : path_(std::move(path)),
      properties_(properties),
      videoFrameBytes_(workerFrameBytes(properties)),
      ring_(makeRing(properties, videoFrameBytes_)),
      frameStride_(ring_ ? static_cast<std::ptrdiff_t>(contract::ringRowStride(properties.videoWidthNative))
                         : std::ptrdiff_t{properties.videoWidthNative} * contract::kBytesPerPixel),
      cache_(ring_ ? ring_->slotBytes : static_cast<std::size_t>(videoFrameBytes_)),
      cacheBudget_(cacheBudgetBytes()) {}

FFMPEGSource::~FFMPEGSource() { CloseRun(); }

bool FFMPEGSource::OpenRun(double seconds) {
    runSlot_ = 0;  // a new worker fills the ring from its first slot
    contract::RunKnowledge known;
    known.positioned = true;
    known.start = positionsAt(seconds);
    known.falseRestarts = falseRestarts_;
    if (!FFMPEGOpenPipes(path_.c_str(), seconds, run_, ring_ ? &*ring_ : nullptr, known)) return false;
    runFrame_ = known.start.frame;
    runSample_ = known.start.sample;
    runVideoGoesOn_ = runAudioGoesOn_ = audioUntouched_ = true;
    runStarted_ = Clock::now();
    runDelivered_ = false;
    return true;
}

void FFMPEGSource::CloseRun() {
    slotHeld_ = false;
    FFMPEGClosePipes(run_);
}

int FFMPEGSource::readPipe(platform::NativeHandle pipe, std::uint8_t* buffer, int length, int& count) {
    if (FFMPEGReadPipe(pipe, buffer, length, count)) return 1;
    // A pipe at its end reads as readable: the other stream may still have more to come.
    if (!platform::waitReadable(pipe, 0)) CloseRun();
    mayStartRun_ = false;
    return 0;
}

contract::StartPositions FFMPEGSource::positionsAt(double seconds) const {
    return {contract::positionAt(videoRate(), seconds), contract::positionAt(audioRate(), seconds)};
}

std::int64_t FFMPEGSource::reachFrames() const {
    const double longest = kLongestReachSeconds * videoRate();
    if (runCostMs_ <= 0 || frameCostMs_ <= 0) return std::llround(kFirstReachSeconds * videoRate());
    return std::llround(std::clamp(runCostMs_ / frameCostMs_, 1.0, std::max(1.0, longest)));
}

std::int64_t FFMPEGSource::stepBackFrames() const {
    // As far back as one new run's worth of frames, and no more than the cache holds.
    const auto room = static_cast<std::int64_t>(cache_.capacity());
    return std::clamp<std::int64_t>(reachFrames(), 0, std::max<std::int64_t>(0, room - 1));
}

bool FFMPEGSource::runReachesFrame(std::int64_t position) const {
    return run_.active() && runVideoGoesOn_ && position >= runFrame_ && position - runFrame_ <= reachFrames();
}

bool FFMPEGSource::runReachesSample(std::int64_t position) const {
    if (!run_.active() || !runAudioGoesOn_ || position < runSample_) return false;
    // After a seek, only a run that starts at the position itself.
    if (audioSought_) return audioUntouched_ && position == runSample_;
    return position - runSample_ <= std::llround(kAudioReachSeconds * audioRate());
}

FFMPEGSource::PlacedFrame FFMPEGSource::takeVideoFrame() {
    PlacedFrame frame{findVideoFrame(frameCounter_), frameCounter_};
    if (!frame.data) return frame;
    lastGiven_ = frameCounter_++;
    return frame;
}

const std::uint8_t* FFMPEGSource::findVideoFrame(std::int64_t wanted) {
    if (videoFrameBytes_ == 0) return nullptr;
    if (const std::uint8_t* kept = cache_.find(wanted)) return kept;
    if (!runReachesFrame(wanted)) {
        if (!mayStartRun_) return nullptr;
        // A step back (to just before the frames given last) also keeps the frames before it,
        // for the steps back that follow; a jump starts at its frame.
        const bool stepBack = wanted < lastGiven_ && lastGiven_ - wanted <= kStepBackWindow;
        const std::int64_t from = stepBack ? std::max<std::int64_t>(0, wanted - stepBackFrames()) : wanted;
        platform::trace("video frame %lld: a new run from %lld", static_cast<long long>(wanted),
                        static_cast<long long>(from));
        CloseRun();
        if (!OpenRun(static_cast<double>(from) / videoRate())) {
            mayStartRun_ = false;
            return nullptr;
        }
    }
    return readOnTo(wanted);
}

const std::uint8_t* FFMPEGSource::readOnTo(std::int64_t position) {
    for (;;) {
        const Clock::time_point started = Clock::now();
        const std::uint8_t* frame = ring_ ? takeFromRing() : takeFromPipe();
        if (!frame) {
            runVideoGoesOn_ = false;
            return nullptr;
        }
        if (runDelivered_) {
            frameCostMs_ = smoothed(frameCostMs_, millisecondsSince(started));
        } else {
            runCostMs_ = smoothed(runCostMs_, millisecondsSince(runStarted_));
            runDelivered_ = true;
        }
        if (runFrame_++ == position) return frame;
    }
}

const std::uint8_t* FFMPEGSource::takeFromPipe() {
    std::uint8_t* frame = cache_.spare();
    int count = 0;
    // An incomplete last frame is dropped.
    if (!readPipe(videoPipe(), frame, videoFrameBytes_, count) || count != videoFrameBytes_) return nullptr;
    cache_.keep(runFrame_);
    return frame;
}

const std::uint8_t* FFMPEGSource::takeFromRing() {
    giveBackSlot();
    contract::FrameNote note;
    for (;;) {
        int count = 0;
        if (!readPipe(videoPipe(), reinterpret_cast<std::uint8_t*>(&note), sizeof note, count) || count != sizeof note)
            return nullptr;
        if (note.kind != contract::NoteKind::FalseRestart) break;
        rememberFalseRestart(note.position);
    }
    if (note.kind != contract::NoteKind::Frame || note.slot != runSlot_ || note.position != runFrame_) {
        platform::trace("the worker's note names frame %lld in slot %u", static_cast<long long>(note.position),
                        note.slot);
        return nullptr;
    }
    runSlot_ = (runSlot_ + 1) % static_cast<std::uint32_t>(ring_->layout.slots);
    slotHeld_ = true;
    const std::uint8_t* slot = ring_->slot(note.slot);
    if (cache_.capacity() == 0) return slot;
    // Kept frames must outlive the slot, which the worker fills again.
    std::uint8_t* kept = cache_.spare();
    std::memcpy(kept, slot, ring_->slotBytes);
    giveBackSlot();
    cache_.keep(runFrame_);
    return kept;
}

void FFMPEGSource::rememberFalseRestart(std::int64_t timestamp) {
    const auto at = std::lower_bound(falseRestarts_.begin(), falseRestarts_.end(), timestamp);
    if (at != falseRestarts_.end() && *at == timestamp) return;
    // Beyond the limit the workers find them again: slower, but as exact.
    if (falseRestarts_.size() >= kMostFalseRestarts) return;
    falseRestarts_.insert(at, timestamp);
}

void FFMPEGSource::giveBackSlot() {
    if (!slotHeld_) return;
    slotHeld_ = false;
    static const std::uint8_t kGiven = 1;
    // A worker that has gone shows at the next read.
    platform::writeAll(videoPipe(), &kGiven, sizeof kGiven);
}

int FFMPEGSource::readAudio(std::uint8_t* buffer, int length, int& count, std::int64_t& position) {
    count = 0;
    const std::int64_t wanted = sampleCounter_;
    position = wanted;
    constexpr int kFrameBytes = contract::kSampleFrameBytes;
    if (length < kFrameBytes) return 0;
    if (!runReachesSample(wanted)) {
        if (!mayStartRun_) return 0;
        CloseRun();
        if (!OpenRun(static_cast<double>(wanted) / audioRate())) {
            mayStartRun_ = false;
            return 0;
        }
    }
    audioSought_ = audioUntouched_ = false;
    // The sample frames before the wanted one are read into `buffer` and dropped.
    int read = 1;
    while (read && runSample_ < wanted) {
        const auto frames = std::min<std::int64_t>(length / kFrameBytes, wanted - runSample_);
        read = readPipe(audioPipe(), buffer, static_cast<int>(frames) * kFrameBytes, count);
        runSample_ += count / kFrameBytes;
        count = 0;
    }
    if (read) read = readPipe(audioPipe(), buffer, length, count);
    runSample_ += count / kFrameBytes;
    sampleCounter_ += count / kFrameBytes;
    if (!read) runAudioGoesOn_ = false;
    return read;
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
