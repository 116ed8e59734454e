#pragma once
// What a host receives, in numbers: the one definition for reelport, the pipes of its worker
// and every host interface. A delivered frame is width x height pixels of kBytesPerPixel
// bytes (blue, green, red, and a byte that carries nothing); a sample frame is kAudioChannels
// 16-bit samples (left, right); a chunk holds a tenth of a second of whole sample frames.
// Constants and pure functions; any thread.

#include <cstddef>

namespace reel {

constexpr int kBytesPerPixel = 4;
constexpr int kAudioChannels = 2;
constexpr int kBitsPerSample = 16;
constexpr int kSampleFrameBytes = kAudioChannels * kBitsPerSample / 8;

// The sample frames of one whole chunk at `sampleRate` (1102 at 11025 Hz); a stream's last
// chunk may hold fewer.
constexpr int sampleFramesPerChunk(int sampleRate) { return sampleRate / 10; }

// The bytes of a delivered frame, rows without gaps; of the largest chunk.
constexpr std::size_t deliveredFrameBytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kBytesPerPixel;
}
constexpr std::size_t largestChunkBytes(int sampleRate) {
    return static_cast<std::size_t>(sampleFramesPerChunk(sampleRate)) * kSampleFrameBytes;
}

}  // namespace reel
