#pragma once
// What FFmpeg itself makes of a fixture, for comparing with what reelport delivers: a
// decode from the start by the ffmpeg command-line tool, and comparisons that name the
// first difference.

#include <cstdint>
#include <string>

namespace reeltest {

// Every frame of the first video stream as BGRA, top row first, frames back to back.
std::string referenceVideo(const std::string& file);
// The first audio stream as 16-bit stereo PCM at `sampleRate`. A mono source is put on both
// channels at its own level.
std::string referencePcm(const std::string& file, int sampleRate, bool monoSource = false);

// Empty when `delivered` (width x height BGRA, bottom row first) is the top-left
// width x height of `reference` (nativeWidth wide, top row first); else where and by how
// much they differ.
std::string pictureDifference(const std::uint8_t* delivered, int width, int height, const std::uint8_t* reference,
                              int nativeWidth);
// Empty when `size` bytes of PCM at `delivered` equal `reference` from sample frame
// `firstSampleFrame` on, each sample within `tolerance`; else the first sample that differs
// by more and by how much.
std::string pcmDifference(const std::uint8_t* delivered, int size, const std::string& reference,
                          std::int64_t firstSampleFrame, int tolerance = 0);

// Some audio decoders carry state from everything they have decoded (the noise generator of
// AAC's noise substitution, which the fixtures' AAC uses; the rounding state of MPEG audio
// layer 2): after a seek their samples may differ from a decode from the start by one step
// of 16 bits, while one sample frame early or late differs by hundreds.
constexpr int DecoderStateTolerance = 1;

}  // namespace reeltest
