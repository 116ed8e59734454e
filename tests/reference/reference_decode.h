#pragma once
// What FFmpeg itself makes of a file, for comparing with the worker's pipes: the ffmpeg
// command-line tool decodes from the start and converts to the pipes' formats, with the same
// scaler (bicubic) and converter.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace reeltest {

// Raw frames of `frameBytes` each that an ffmpeg command writes to its standard output, read
// one at a time as it makes them.
class FrameReader {
public:
    FrameReader(const std::vector<std::string>& arguments, std::size_t frameBytes);
    // The next frame; false after the last, once ffmpeg has ended well.
    bool next(std::string& frame);

private:
    std::size_t frameBytes_;
    std::optional<platform::ChildProcess> decoder_;
};

// The frames of the first video stream at width x height, one at a time, streamed from the
// ffmpeg tool so that long or large files need little memory. With a `frameRate` above 0 the
// tool makes a stream of that rate from the pictures' timestamps, counted from the file's
// start: each frame is the picture showing at its time, the first picture before its own. With
// 0 the pictures come as they are decoded, one after another. Interlaced pictures are then
// made progressive with the worker's field rule, following the flags ffprobe reports.
class ReferenceVideo {
public:
    // `fieldRate`: interlaced pictures give two frames (the worker's H.264 at field rate);
    // needs a `frameRate` of 0. `filters`: an ffmpeg filter chain each picture goes through
    // before it is scaled (the worker's tone mapping); none when empty.
    ReferenceVideo(const std::string& file, int width, int height, double frameRate, bool fieldRate,
                   const std::string& filters = std::string());

    // The next expected frame; false after the last.
    bool next(std::string& frame);
    std::size_t frameBytes() const { return static_cast<std::size_t>(width_ * height_) * 4; }

private:
    struct PictureFlags {
        bool interlaced = false;
        bool topFieldFirst = false;
    };
    std::vector<std::string> decodeArguments(const std::string& file, double frameRate, bool hasAudio,
                                             const std::string& filters) const;
    static std::size_t digest(const std::string& bytes);
    PictureFlags flagsOfPicture() const;

    int width_;
    int height_;
    bool fieldRate_;
    std::optional<FrameReader> decoder_;
    std::vector<PictureFlags> flags_;  // of every decoded picture
    bool anyInterlaced_ = false;
    std::unordered_map<std::size_t, std::size_t> pictureOfDigest_;  // at a fixed rate: which picture a frame is
    std::string picture_;
    std::size_t pictureIndex_ = 0;  // frames read so far
    PictureFlags pictureFlags_;
    int passesLeft_ = 0;
    int pass_ = 0;
};

// The first audio stream as 16-bit stereo PCM at `sampleRate`, as FFmpeg converts it, from
// the file's start: silent until the stream's first sample. A mono stream has its samples on
// both channels.
std::string referencePcm(const std::string& file, int sampleRate);

// Success when the two frames are equal; else which frame, where the first difference is and
// how many bytes differ by how much at most.
testing::AssertionResult sameFrame(const std::string& expected, const std::string& actual, int width,
                                   int64_t frameIndex);
// Success when `actual` equals `expected` from sample frame `firstSampleFrame` on, to its end;
// else the first sample that differs and by how much, or how the lengths differ.
testing::AssertionResult samePcm(const std::string& expected, const std::string& actual, int64_t firstSampleFrame);
// For decoders whose output after a seek keeps a trace of their state (noise substitution in
// AAC, noise-shaped rounding in fixed-point MPEG audio), so that bytes cannot match: success
// when `actual` is as long as `expected` from sample frame `firstSampleFrame` on and lies on
// it to the sample frame, that is, differs from it on average by at most a twentieth of what
// it would a sample frame earlier or later.
testing::AssertionResult alignedPcm(const std::string& expected, const std::string& actual, int64_t firstSampleFrame);

// Every frame of the first video stream as decoded (no fixed rate), BGRA, top row first,
// frames back to back; each picture first through the ffmpeg filter chain `filters`, if any.
std::string referenceVideo(const std::string& file, const std::string& filters = std::string());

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
constexpr int kDecoderStateTolerance = 1;

// The tone-mapping chain the README documents for PQ and HLG pictures, as the ffmpeg tool runs
// it before its scale, and its form for pictures whose sides the chroma subsampling does not
// divide (odd sides in 4:2:0), which zscale takes only as 4:4:4.
constexpr char kToneMapChain[] =
    "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
    "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";
constexpr char kToneMapChainWholeChroma[] =
    "format=yuv444p16le,zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
    "zscale=t=bt709:m=bt709:r=tv,format=yuv444p";

}  // namespace reeltest
