#pragma once
// FFMPEGSource: the media source for one file, decoded by reeldeck workers.
//
// It holds the file's probed properties and the two delivery positions from which its readers
// deliver and stamp: frameCounter, the number of the next video frame, and sampleCounter, the
// number of the next audio sample frame, both counted from the start of the file in 64 bits.
// A seek only moves them. Each read then takes what it asks for from where the read-on rule
// (read_on_rule.h) says it costs least, with the same bytes wherever it comes from: the frame
// cache, the running run (active_run.h) read on, the running worker sought to a new start, or
// a new run, which is started only where the worker is gone, failed, or cannot be sought. A run
// started after a seek starts at the seek's own positions for both streams, so that sound and
// picture read from it whichever is read first. The key frames the runs pass (key_frames.h)
// tell the rule where a seek's decode would begin. A run that fails or ends lets no jump
// (seek or new run) serve until the next seek, as a run that did not start ends the reads.
//
// The cache keeps frames from the first seek on (a source that is never sought is imported
// in order and needs none), within REEL_CACHE_MB mebibytes (contract/settings.h).
//
// Where the system can hand shared memory to a worker (Linux), each run fills a frame ring
// that the source owns, and the video pipe carries only a note per frame: a frame is copied
// once, from its slot into the host's block, or, while the cache keeps frames, into the cache.
// Elsewhere, or when asked to, the runs write whole frames into the video pipe.
//
// Its readers (FFMPEGVideoStream, FFMPEGAudioStream) do not own the source and must not be
// used after it is destroyed. Made by CreateMediaSource (media_source.h), which probes the
// file and starts a run at 0. Every call comes from the server's one thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "contract/worker_contract.h"
#include "probe/video_properties.h"
#include "server/media_source.h"
#include "source/active_run.h"
#include "source/false_restarts.h"
#include "source/frame_cache.h"
#include "source/frame_ring.h"
#include "source/key_frames.h"
#include "source/run_costs.h"

namespace reel {

// How a source's runs hand their video frames over: through a frame ring where the system can
// make one, or whole in the video pipe.
enum class FrameCarrier { Ring, Pipe };

struct SourceOptions {
    FrameCarrier carrier = FrameCarrier::Ring;
    // Runs that can be sought, where the system lets reelport write into its workers' pipes.
    bool seekableRuns = true;
};

class FFMPEGSource : public MediaSource {
public:
    // A source for the file at `path` with its probed `properties`, without a run yet.
    FFMPEGSource(std::string path, const VideoProperties& properties, const SourceOptions& options = SourceOptions());
    // Ends the current run; readers are not touched.
    ~FFMPEGSource() override = default;

    // Starts a run from `start` in place of the current one. False when it did not start: no
    // run then.
    bool OpenRun(const contract::StartPositions& start);

    SourceInfo GetInfo() override;
    void GetStreamTypes(std::uint32_t word, std::int32_t types[kMaxStreams], std::int32_t& count) override;
    MediaStream CreateStream(std::int32_t index) override;
    void SourceOp4() override {}
    void SourceOp5() override {}
    // Moves delivery to `seconds`: the counters are set for that time, and the next reads
    // deliver from there. Where the file can no longer be read the run ends.
    void Seek(double seconds) override;
    void SourceOp7(std::uint32_t, std::uint32_t) override {}
    void SourceOp8(std::uint32_t) override {}
    void GetEntryList(EntryList&) override {}
    void SourceOp10(std::uint32_t) override {}

    // For the readers.
    const VideoProperties& properties() const { return properties_; }
    bool hasVideo() const { return properties_.videoFormat[0] != '\0'; }
    bool hasAudio() const { return properties_.audioFormat[0] != '\0'; }
    // How a worker frame (videoWidthNative x videoHeightNative, top row first) lies in memory;
    // null when the properties give no frame that holds the visible picture (such a video
    // delivers nothing).
    const contract::FrameLayout* frameLayout() const { return frameLayout_ ? &*frameLayout_ : nullptr; }
    // The worker frame at position frameCounter(), with that position, which stamps it, and
    // the bytes from one of its rows to the next; the counter moves past it. Valid until the
    // next read of either kind; data is null when there is none: the stream has ended, or no
    // run can deliver it.
    struct PlacedFrame {
        const std::uint8_t* data = nullptr;
        std::int64_t position = 0;
        std::ptrdiff_t stride = 0;
    };
    PlacedFrame takeVideoFrame();
    // Reads up to `length` bytes of sound (16-bit stereo) from sample frame sampleCounter() on:
    // true when all came, false at the end or on a failure, `count` the bytes of the whole
    // sample frames that came either way, `position` the sample frame they start with, which
    // stamps them; the counter moves past them.
    bool readAudio(std::uint8_t* buffer, int length, int& count, std::int64_t& position);
    std::int64_t frameCounter() const { return frameCounter_; }
    std::int64_t sampleCounter() const { return sampleCounter_; }

private:
    // The video frame and audio sample frame of `seconds`, counted with the rates the host sees.
    contract::StartPositions positionsAt(double seconds) const;
    double videoRate() const { return static_cast<double>(properties_.videoFrameRate); }
    double audioRate() const { return static_cast<double>(properties_.audioSampleRate); }
    // Starts a run from `start` for a read that needs one; false when none started, and none
    // may start until the next seek.
    bool startRunFor(const contract::StartPositions& start);
    // Moves the video to frame `start`, by a seek of the running worker where `seek` says so
    // and it takes it, else by a new run; false when neither serves.
    bool jumpVideo(std::int64_t start, bool seek);
    bool jumpAudio(std::int64_t start, bool seek);
    // After a read of the run: a run that failed ends at once, so that the other stream's
    // reads end too; any read that ended lets no new run start until the next seek.
    void afterRead(platform::Status status);
    // Video frame `wanted`, from the cache, the run or a new run; null when there is none.
    const std::uint8_t* findVideoFrame(std::int64_t wanted);
    // Reads the run's frames up to `position`, keeping each in the cache; that frame, or null.
    const std::uint8_t* readOnTo(std::int64_t position);

    std::string path_;
    VideoProperties properties_;
    std::optional<FrameRing> ring_;  // none where the system cannot hand one over, or not asked for
    std::optional<contract::FrameLayout> frameLayout_;
    bool seekableRuns_;
    std::int64_t frameCounter_ = 0;
    std::int64_t sampleCounter_ = 0;
    std::int64_t lastGiven_ = -1;  // the position of the video frame given last
    bool mayStartRun_ = true;      // cleared when a run fails or ends, set by a seek
    bool refusedSeek_ = false;     // the last read failed as the worker could not take a start
    bool audioSought_ = false;     // a seek came after the last audio read
    FrameCache cache_;
    std::size_t cacheBudget_;  // bytes; given to the cache at the first seek
    RunCosts costs_;
    FalseRestarts falseRestarts_;
    KeyFrames keyFrames_;
    std::optional<ActiveRun> run_;  // declared last: it goes first, and reads into the cache
};

}  // namespace reel
