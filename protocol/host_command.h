#pragma once
// The host commands: their codes (the word at block::kCommandCode) and where each command's
// arguments and results lie in the SharedBlock: the twenty of the original protocol and
// GetVideoColour, whose record lies apart from all of theirs. Records are packed field by field
// (block_records.h). Every known command answers with the word at block::kStatus.

#include <cstddef>
#include <cstdint>

#include "protocol/shared_block.h"

namespace reel {

enum class HostCommand : std::int32_t {
    Quit = 1,
    OpenSource = 2,
    GetSourceInfo = 3,
    GetVideoFormat = 4,
    GetAudioFormat = 5,
    GetStreamTypes = 6,
    SourceOp4 = 7,
    SourceOp5 = 8,
    SourceOp8 = 9,
    ReadVideo = 10,
    ReadAudio = 11,
    VideoStreamOp3 = 12,
    AudioStreamOp3 = 13,
    VideoIsAtEnd = 14,
    AudioIsAtEnd = 15,
    CreateStream = 16,
    GetEntryList = 17,
    SourceOp10 = 18,
    Seek = 19,
    ReleaseSource = 20,
    GetVideoColour = 21,
};

// A code that names no command: reelport answers it and changes nothing in the block, which
// tells a host that reelport has attached and serves.
constexpr std::int32_t kNoCommand = 0;

// Status words.
constexpr std::uint32_t kStatusDone = 0;
constexpr std::uint32_t kStatusRefused = 1;
// No command writes it: a host that puts it into the status word before a request learns
// from it that the command was unknown to reelport, which leaves the word as it is.
constexpr std::uint32_t kStatusUnanswered = 0xFFFFFFFF;

namespace layout {

// Stream commands (GetVideoFormat to AudioIsAtEnd, CreateStream): the stream index.
constexpr std::size_t kStreamIndex = block::kArguments;
// SourceOp8, SourceOp10, GetStreamTypes: the host's word, passed on unchanged.
constexpr std::size_t kWord = block::kArguments;

// OpenSource
constexpr std::size_t kPath = block::kArguments;  // NUL-terminated ANSI
constexpr std::size_t kPathSize = 260;
constexpr std::size_t kOpenArgument = 2312;

// GetSourceInfo: a packed SourceInfo.
constexpr std::size_t kSourceInfoRecord = block::kArguments;
// GetVideoFormat, GetAudioFormat: a packed format record after the stream index.
constexpr std::size_t kFormatRecord = 2056;

// GetStreamTypes
constexpr std::size_t kStreamTypes = 2056;  // 16 signed words
constexpr std::size_t kStreamCount = 2120;

// ReadVideo and ReadAudio: the read record after the stream index, then the Read status.
constexpr std::size_t kReadRecord = 2056;
constexpr std::size_t kVideoReadStatus = 2072;
constexpr std::size_t kAudioReadStatus = 2076;

// VideoIsAtEnd, AudioIsAtEnd: 1 or 0.
constexpr std::size_t kAtEnd = 2056;

// GetEntryList: the count, then entries of EntryStride bytes (a value word and the text).
constexpr std::size_t kEntryCount = block::kArguments;
constexpr std::size_t kEntries = 2056;
constexpr std::size_t kEntryTextSize = 128;
constexpr std::size_t kEntryStride = 4 + kEntryTextSize;

// Seek: the start time in seconds, a double.
constexpr std::size_t kSeekTime = block::kArguments;

// GetVideoColour: the stream index at kStreamIndex, the packed VideoColour at kColourRecord,
// in the part of the block that the twenty commands leave unused, so that no answer of theirs
// is overwritten by it.
constexpr std::size_t kColourRecord = 4096;

}  // namespace layout
}  // namespace reel
