#pragma once
// FFMPEGSource: the media source for one file, decoded by reeldeck workers.
//
// It holds the file's probed properties, the streaming run that currently feeds its readers,
// and the two positions from which the readers stamp what they deliver: frameCounter, the
// number of the next video frame, and sampleCounter, the number of the next audio sample
// frame, both counted from the start of the file, in 64 bits (32 would wrap within a day of
// 48 kHz sound). Its readers (FFMPEGVideoStream,
// FFMPEGAudioStream) read the current run's pipes and advance these counters; they do not
// own the source and must not be used after it is destroyed.
//
// Made by CreateMediaSource (media_source.h), which probes the file and starts a run at 0.
// Every call comes from the server's one thread.

#include <cstdint>
#include <string>

#include "probe/video_properties.h"
#include "server/media_source.h"
#include "source/streaming_run.h"

namespace reel {

class FFMPEGSource : public MediaSource {
public:
    // A source for the file at `path` with its probed `properties`, without a run yet.
    FFMPEGSource(std::string path, const VideoProperties& properties);
    // Ends the current run; readers are not touched.
    ~FFMPEGSource() override;

    // Starts a run at `seconds` in place of the current one. On success the counters are
    // set for that time; on failure the source has no run and the counters are unchanged.
    bool OpenRun(double seconds);
    void CloseRun();

    SourceInfo GetInfo() override;
    void GetStreamTypes(std::uint32_t word, std::int32_t types[kMaxStreams], std::int32_t& count) override;
    MediaStream CreateStream(std::int32_t index) override;
    void SourceOp4() override {}
    void SourceOp5() override {}
    // Moves delivery to `seconds`: the counters are set for that time even when the new
    // run does not start (the readers then come to their end at their next read).
    void Seek(double seconds) override;
    void SourceOp7(std::uint32_t, std::uint32_t) override {}
    void SourceOp8(std::uint32_t) override {}
    void GetEntryList(EntryList&) override {}
    void SourceOp10(std::uint32_t) override {}

    // For the readers.
    const VideoProperties& properties() const { return properties_; }
    bool hasVideo() const { return properties_.videoFormat[0] != '\0'; }
    bool hasAudio() const { return properties_.audioFormat[0] != '\0'; }
    platform::NativeHandle videoPipe() const { return run_.videoPipe.get(); }  // invalid when there is no run
    platform::NativeHandle audioPipe() const { return run_.audioPipe.get(); }
    // FFMPEGReadPipe on one of the current run's pipes. A read that fails before that pipe's
    // end (its worker stalled, or the host went) ends the run, so that the other stream's
    // reads end at once instead of waiting out the same worker.
    int readPipe(platform::NativeHandle pipe, std::uint8_t* buffer, int length, int& count);
    std::int64_t frameCounter() const { return frameCounter_; }
    std::int64_t sampleCounter() const { return sampleCounter_; }
    void countFrame() { ++frameCounter_; }
    void countSampleFrames(std::int64_t sampleFrames) { sampleCounter_ += sampleFrames; }

private:
    void setCountersFor(double seconds);

    std::string path_;
    VideoProperties properties_;
    StreamingRun run_;
    std::int64_t frameCounter_ = 0;
    std::int64_t sampleCounter_ = 0;
};

}  // namespace reel
