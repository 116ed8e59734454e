#pragma once
// FFMPEGSource: the media source for one file, decoded by reeldeck workers.
//
// It holds the file's probed properties, the two delivery positions from which its readers
// deliver and stamp (frameCounter, the number of the next video frame, and sampleCounter,
// the number of the next audio sample frame, both counted from the start of the file in 64
// bits), the streaming run that feeds them and a cache of the frames it read.
//
// A seek only moves the delivery positions. Each read then takes what it needs from where it
// costs least, with the same bytes wherever it comes from: a frame from the cache; else from
// the current run, reading on to it and keeping the frames on the way, when the run has not
// passed it and it lies within reach (the frames that one new run costs, as measured);
// else from a new run: at the position itself, or for a step back (a frame just before the
// last one given) a little before it, so that the steps back that follow find their frames in
// the cache. Audio reads on (sample-exact) until the next seek; its first read after a seek
// starts a run at its position, since some decoders (AAC's noise substitution) give bytes
// that depend on where they started, and a seek must give the same bytes whatever came
// before it. A run that fails or ends lets no new run start until the next seek, as a run
// that did not start ends the reads.
//
// The cache keeps frames from the first seek on (a source that is never sought is imported
// in order and needs none), within REEL_CACHE_MB mebibytes (default 128; 0 keeps none).
//
// Where the system can hand shared memory to a worker (Linux), each run fills a frame ring
// that the source owns (32 MiB, at least two frames) and the video pipe carries only a note
// per frame: a frame is copied once, from its slot into the host's block, or, while the
// cache keeps frames, into the cache.
//
// Its readers (FFMPEGVideoStream, FFMPEGAudioStream) do not own the source and must not be
// used after it is destroyed. Made by CreateMediaSource (media_source.h), which probes the
// file and starts a run at 0. Every call comes from the server's one thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "probe/video_properties.h"
#include "server/media_source.h"
#include "source/frame_cache.h"
#include "source/streaming_run.h"

namespace reel {

class FFMPEGSource : public MediaSource {
public:
    // A source for the file at `path` with its probed `properties`, without a run yet.
    FFMPEGSource(std::string path, const VideoProperties& properties);
    // Ends the current run; readers are not touched.
    ~FFMPEGSource() override;

    // Starts a run at `seconds` in place of the current one; its pipes then deliver from the
    // frame and sample positions of that time. False when it did not start: no run then.
    bool OpenRun(double seconds);
    void CloseRun();

    SourceInfo GetInfo() override;
    void GetStreamTypes(std::uint32_t word, std::int32_t types[kMaxStreams], std::int32_t& count) override;
    MediaStream CreateStream(std::int32_t index) override;
    void SourceOp4() override {}
    void SourceOp5() override {}
    // Moves delivery to `seconds`: the counters are set for that time, and the next reads
    // deliver from there.
    void Seek(double seconds) override;
    void SourceOp7(std::uint32_t, std::uint32_t) override {}
    void SourceOp8(std::uint32_t) override {}
    void GetEntryList(EntryList&) override {}
    void SourceOp10(std::uint32_t) override {}

    // For the readers.
    const VideoProperties& properties() const { return properties_; }
    bool hasVideo() const { return properties_.videoFormat[0] != '\0'; }
    bool hasAudio() const { return properties_.audioFormat[0] != '\0'; }
    // Bytes of one worker frame; 0 when the properties give no frame that holds the visible
    // picture (such a video delivers nothing).
    int videoFrameBytes() const { return videoFrameBytes_; }
    // The worker frame (videoWidthNative x videoHeightNative, top row first, rows
    // videoFrameStride() bytes apart) at position frameCounter(), with that position, which
    // stamps it; the counter moves past it. Valid until the next read of either kind; data is
    // null when there is none: the stream has ended, or no run can deliver it.
    struct PlacedFrame {
        const std::uint8_t* data = nullptr;
        std::int64_t position = 0;
    };
    PlacedFrame takeVideoFrame();
    std::ptrdiff_t videoFrameStride() const { return frameStride_; }
    // Reads `length` bytes of the audio pipe stream from sample frame sampleCounter() on, as
    // FFMPEGReadPipe does: 1 when all came, 0 at the end or on a failure, `count` the bytes,
    // `position` the sample frame they start with, which stamps them; the counter moves past
    // the whole sample frames that came.
    int readAudio(std::uint8_t* buffer, int length, int& count, std::int64_t& position);
    std::int64_t frameCounter() const { return frameCounter_; }
    std::int64_t sampleCounter() const { return sampleCounter_; }

    // The run's pipes, invalid when there is no run (for tests).
    platform::NativeHandle videoPipe() const { return run_.videoPipe.get(); }
    platform::NativeHandle audioPipe() const { return run_.audioPipe.get(); }

private:
    using Clock = std::chrono::steady_clock;

    // The video frame and audio sample frame of `seconds`, counted with the rates the host sees.
    contract::StartPositions positionsAt(double seconds) const;
    double videoRate() const { return static_cast<double>(properties_.videoFrameRate); }
    double audioRate() const { return static_cast<double>(properties_.audioSampleRate); }
    // FFMPEGReadPipe on one of the run's pipes. A read that fails before that pipe's end (its
    // worker stalled, or the host went) ends the run, so that the other stream's reads end
    // at once instead of waiting out the same worker; any failure lets no new run start.
    int readPipe(platform::NativeHandle pipe, std::uint8_t* buffer, int length, int& count);
    // Whether the run can deliver video frame (or audio sample frame) `position` by reading on.
    bool runReachesFrame(std::int64_t position) const;
    bool runReachesSample(std::int64_t position) const;
    // How many frames reading on may pass before a new run costs less; how many a step back
    // decodes before its frame.
    std::int64_t reachFrames() const;
    std::int64_t stepBackFrames() const;
    // Video frame `wanted`, from the cache, the run or a new run; null when there is none.
    const std::uint8_t* findVideoFrame(std::int64_t wanted);
    // Reads the run's frames up to `position`, keeping each in the cache; that frame, or null.
    const std::uint8_t* readOnTo(std::int64_t position);
    // The run's next frame: read from the video pipe, or from the ring slot its note names.
    // Null when the run gives no more.
    const std::uint8_t* takeFromPipe();
    const std::uint8_t* takeFromRing();
    // Gives the worker back the slot of the frame given last, if it is still held.
    void giveBackSlot();
    // Keeps a restart point that a worker found false, for the runs that follow.
    void rememberFalseRestart(std::int64_t timestamp);

    std::string path_;
    VideoProperties properties_;
    int videoFrameBytes_ = 0;
    std::optional<FrameRing> ring_;   // none where the system cannot hand one over
    std::ptrdiff_t frameStride_ = 0;  // bytes from one row of a worker frame to the next
    std::uint32_t runSlot_ = 0;       // the slot the run's next note names
    bool slotHeld_ = false;           // the slot of the frame given last is not given back yet
    std::int64_t frameCounter_ = 0;
    std::int64_t sampleCounter_ = 0;
    std::int64_t lastGiven_ = -1;              // the position of the video frame given last
    std::vector<std::int64_t> falseRestarts_;  // sorted; timestamps of the video stream's false restart points

    StreamingRun run_;
    std::int64_t runFrame_ = 0;    // the position of the next frame the run's video pipe gives
    std::int64_t runSample_ = 0;   // the position of the next sample frame of its audio pipe
    bool runVideoGoesOn_ = false;  // its video pipe has not ended or failed
    bool runAudioGoesOn_ = false;
    bool audioUntouched_ = false;  // no audio has been read from the run
    bool mayStartRun_ = true;      // cleared when a run fails or ends, set by a seek
    bool audioSought_ = false;     // a seek came after the last audio read
    Clock::time_point runStarted_;
    bool runDelivered_ = false;  // the run has given a video frame

    // What reading costs, smoothed over the latest reads, in milliseconds: a new run to its
    // first frame, and one more frame of a run. 0 until measured.
    double runCostMs_ = 0;
    double frameCostMs_ = 0;

    FrameCache cache_;
    std::size_t cacheBudget_;  // bytes; given to the cache at the first seek
};

}  // namespace reel
