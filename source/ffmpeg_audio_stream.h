#pragma once
// FFMPEGAudioStream: delivers the audio of an FFMPEGSource in chunks of a tenth of a second.
//
// A chunk is audioSampleRate / 10 whole sample frames (1102 at 11025 Hz) of the PCM the
// worker sends (16-bit stereo interleaved, 4 bytes a sample frame), read by the source from
// sampleCounter on (FFMPEGSource::readAudio) and stamped sampleCounter / audioSampleRate
// seconds. The stream's last, shorter chunk is delivered with the whole sample frames that
// came; the read after it answers the end. The reader holds no pipe of its own, so after a
// Seek it reads from the new time; once at its end it stays there, also across seeks. For a source without audio every
// read answers the end and IsAtEnd is true from the start.
//
// The reader refers to its source without owning it and must not be used after the source
// is destroyed; destroying the reader itself never reaches the source.
// Its buffer is allocated once, at creation. One thread.

#include <cstdint>
#include <memory>

#include "server/media_source.h"

namespace reel {

class FFMPEGSource;

class FFMPEGAudioStream : public AudioStream {
public:
    // A reader whose format gives no whole sample frame per chunk can deliver nothing and is
    // at its end from the start. Memory that cannot be had throws std::bad_alloc (see
    // server/command_loop.h).
    static std::unique_ptr<FFMPEGAudioStream> Create(FFMPEGSource& source);

    AudioFormat GetFormat() override;
    std::int32_t Read(AudioChunk& chunk) override;
    void StreamOp3() override {}
    bool IsAtEnd() override;

private:
    explicit FFMPEGAudioStream(FFMPEGSource& source) : source_(source) {}

    FFMPEGSource& source_;
    bool atEnd_ = false;
    std::unique_ptr<std::uint8_t[]> chunkBuffer_;  // one chunk
    int bytesPerSampleFrame_ = 0;
    int chunkSampleFrames_ = 0;
};

}  // namespace reel
