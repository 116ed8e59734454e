#include "host/reelhost/wav_writer.h"

#include "host/reelhost/little_endian.h"

namespace reel {
namespace tool {

namespace {

constexpr long kRiffSizeAt = 4;
constexpr long kDataSizeAt = 40;
constexpr std::uint32_t kHeaderBytes = 44;
// The RIFF size (file size less 8) must fit in 32 bits.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

// Whether a header holds the format: whole bytes per sample, the channels, the bits and the
// bytes of a sample frame in 16 bits, the bytes per second in 32.
bool headerHolds(int sampleRate, int channels, int bitsPerSample) {
    if (sampleRate <= 0 || channels <= 0 || bitsPerSample <= 0 || bitsPerSample % 8 != 0 || bitsPerSample > 0xFFFF)
        return false;
    const std::uint64_t frameBytes =
        static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(bitsPerSample / 8);  // no overflow in 64 bits
    return frameBytes <= 0xFFFF && static_cast<std::uint64_t>(sampleRate) * frameBytes <= 0xFFFFFFFF;
}

}  // namespace

std::unique_ptr<WavWriter> WavWriter::create(const std::string& path, int sampleRate, int channels, int bitsPerSample,
                                             Failure& failure) {
    if (!headerHolds(sampleRate, channels, bitsPerSample)) {
        failure = {kExitOutputFailure, "cannot write audio of " + std::to_string(sampleRate) + " Hz, " +
                                           std::to_string(channels) + " channels, " + std::to_string(bitsPerSample) +
                                           " bits to a WAV file"};
        return nullptr;
    }
    // At most 0xFFFF, as headerHolds() found.
    const std::uint32_t frameBytes =
        static_cast<std::uint32_t>(channels) * static_cast<std::uint32_t>(bitsPerSample / 8);
    std::string header = "RIFF";
    appendLe32(header, kHeaderBytes - 8);  // RIFF size so far; finish() writes the final one
    header += "WAVEfmt ";
    appendLe32(header, 16);  // size of the format chunk
    appendLe16(header, 1);   // integer PCM
    appendLe16(header, static_cast<std::uint16_t>(channels));
    appendLe32(header, static_cast<std::uint32_t>(sampleRate));
    appendLe32(header, static_cast<std::uint32_t>(sampleRate) * frameBytes);  // bytes per second
    appendLe16(header, static_cast<std::uint16_t>(frameBytes));               // block align
    appendLe16(header, static_cast<std::uint16_t>(bitsPerSample));
    header += "data";
    appendLe32(header, 0);

    auto file = OutputFile::create(path, failure);
    if (!file || !file->write(header.data(), header.size(), failure)) return nullptr;
    return std::unique_ptr<WavWriter>(new WavWriter(std::move(file), frameBytes));
}

bool WavWriter::append(const std::uint8_t* data, std::size_t size, Failure& failure) {
    if (dataBytes_ + size > kMaxDataBytes) {
        failure = {kExitOutputFailure, "the audio is longer than a WAV file can hold (4 GiB)"};
        return false;
    }
    if (!file_->write(data, size, failure)) return false;
    dataBytes_ += size;
    return true;
}

bool WavWriter::finish(Failure& failure) {
    std::string riffSize, dataSize;
    appendLe32(riffSize, static_cast<std::uint32_t>(dataBytes_ + kHeaderBytes - 8));
    appendLe32(dataSize, static_cast<std::uint32_t>(dataBytes_));
    return file_->seek(kRiffSizeAt, failure) && file_->write(riffSize.data(), 4, failure) &&
           file_->seek(kDataSizeAt, failure) && file_->write(dataSize.data(), 4, failure) && file_->close(failure);
}

}  // namespace tool
}  // namespace reel
