#pragma once
// WAV files of integer PCM, written as the samples arrive; the sizes in the header are
// filled in by finish(). A WAV file holds at most 4 GiB. Failures are kExitOutputFailure.

#include <cstdint>
#include <memory>
#include <string>

#include "host/reelhost/output_file.h"

namespace reel {
namespace tool {

class WavWriter {
public:
    // Creates `path` for interleaved samples of `bitsPerSample` (a multiple of 8). Null on
    // failure, described in `failure`.
    static std::unique_ptr<WavWriter> create(const std::string& path, int sampleRate, int channels, int bitsPerSample,
                                             Failure& failure);

    // Appends whole sample frames. Fails when the file would outgrow what WAV can hold.
    bool append(const std::uint8_t* data, std::size_t size, Failure& failure);
    // Writes the sizes into the header and closes the file; without it the file is removed.
    bool finish(Failure& failure);

    std::uint64_t sampleFrames() const { return dataBytes_ / frameBytes_; }
    // Bytes of one sample frame: all channels of one sample time.
    std::uint32_t frameBytes() const { return frameBytes_; }

private:
    WavWriter(std::unique_ptr<OutputFile> file, std::uint32_t frameBytes)
        : file_(std::move(file)), frameBytes_(frameBytes) {}

    std::unique_ptr<OutputFile> file_;
    std::uint32_t frameBytes_;
    std::uint64_t dataBytes_ = 0;
};

}  // namespace tool
}  // namespace reel
