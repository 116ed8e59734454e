#pragma once
// What reelport and reeldeck agree on: the worker's command line, its properties report, the
// byte formats of the two pipe streams, and how a time becomes a frame or sample position.
// Both programs (and reelhost, a host that counts frames) take these from here and from
// nowhere else. No FFmpeg; pure functions and constants, callable from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/media_format.h"
#include "protocol/positions.h"

namespace reel::contract {

// --- The worker's command line: pairs of an option and its value. Only an option's second
// character counts (case-sensitive); the last occurrence of an option wins.

// The worker's program, in the folder of the program that starts it.
constexpr char kWorkerProgram[] = "reeldeck";

constexpr char kReportOption = 'i';  // -i <file>: print the properties report of <file>
constexpr char kStreamOption = 'r';  // -r <file>: stream <file> into the two pipes
constexpr char kStartOption = 't';   // -t <seconds>: where the streams start
constexpr char kPipesOption = 'p';   // -p <video>,<audio>: the pipe names, split at the first comma
constexpr char kRingOption = 'm';    // -m <slots>,<width>,<height>: video frames go into a ring (below)
// -k <t1,t2,...>: timestamps (the video stream's time base) of pictures that the file marks as
// key frames but that are no restart points, as an earlier run found (FrameNote)
constexpr char kFalseRestartsOption = 'k';
// -f <frame>,<sample>: the positions of the -t time on the video and audio timelines, as
// reelport counted them; without it the worker counts them from -t itself
constexpr char kPositionsOption = 'f';
// -s 1: the run can be sought: its worker takes new start positions from reelport and goes on
// at the end of its streams (see "A run that seeks" below)
constexpr char kSeekableOption = 's';
constexpr char kPipeNameSeparator = ',';
// A pipe name that asks the worker to decode that stream and write nothing.
constexpr char kNoPipe[] = "NULL";

// The options of a report on `path`, before the path itself: {"-i"}.
std::vector<std::string> reportOptions();
// Where a run starts on each timeline (-f): the number of its first video frame and of its
// first audio sample frame.
struct StartPositions {
    std::int64_t frame = 0;
    std::int64_t sample = 0;
};

// A run's frame ring (-m): its slots, and the frame size reelport laid them out for.
struct RingLayout {
    int slots = 0;  // 0: no ring; the frames go into the pipe
    int width = 0;
    int height = 0;
};

// What a streaming run of the file at `path` is started with: its start time (-t), and where
// reelport counted the positions (-f), which the worker then takes instead of counting them
// from the time; the ring its video frames go into (-m); the restart points of the video
// stream that earlier runs found false (-k), which it skips.
struct RunRequest {
    std::string path;
    double startSeconds = 0.0;
    std::optional<StartPositions> start;
    RingLayout ring;
    std::vector<std::int64_t> falseRestarts;
    bool seekable = false;  // -s
};

// The request of a run of `path` from `start`, counted on timelines of `videoRate` frames and
// `audioRate` sample frames a second (0 where the file has no such stream): its start time is
// the time of the video frame, else of the audio sample frame.
RunRequest runFrom(const std::string& path, const StartPositions& start, double videoRate, double audioRate);

// The arguments of `request`'s run, into the two named pipes.
std::vector<std::string> streamArguments(const RunRequest& request, const std::string& videoPipe,
                                         const std::string& audioPipe);
// The value of -k, and back; text that is no list of whole numbers gives the numbers before it.
std::string formatTimestamps(const std::vector<std::int64_t>& timestamps);
std::vector<std::int64_t> parseTimestamps(const char* text);

// The text of a start time for -t: six decimals where they name the time exactly ("0.000000",
// "12.500000"), else the shortest text that reads back as the same double, so that both
// programs position a run from the same number.
std::string formatStartTime(double seconds);
// The seconds of a -t value: what atof reads; 0.0 for text that is not a finite number.
// Reads formatStartTime's text back exactly.
double parseStartTime(const char* text);

// --- The properties report: "key=value" lines, each ending with CR LF on every platform.
// With video: type (only when the demuxer names its format), videoCodec, videoFrameRate,
// videoWidth, videoHeight, videoAspectRatioX, videoAspectRatioY, the six videoColour keys
// (below), duration; without video "videoCodec=" alone. With audio: audioCodec,
// audioSampleRate, audioChannelCount, audioBitsPerSample, and duration only without video;
// without audio "audioCodec=" alone. Readers ignore keys they do not know.

namespace key {
constexpr char kType[] = "type";
constexpr char kVideoCodec[] = "videoCodec";
constexpr char kVideoFrameRate[] = "videoFrameRate";
constexpr char kVideoWidth[] = "videoWidth";
constexpr char kVideoHeight[] = "videoHeight";
constexpr char kVideoAspectRatioX[] = "videoAspectRatioX";
constexpr char kVideoAspectRatioY[] = "videoAspectRatioY";
// The video stream's colours, as its decoder knows them before the first picture. The matrix,
// primaries and transfer by FFmpeg's names ("bt709", "bt2020nc", "smpte2084", "unknown" where
// untagged); the range "limited", "full" or "unknown"; the bits of one colour component of the
// decoded pixels (0 where unknown); and how the import converts them ("BT.709 limited",
// "tone-mapped from PQ"; each picture is converted by its own tags).
constexpr char kVideoColourMatrix[] = "videoColourMatrix";
constexpr char kVideoColourPrimaries[] = "videoColourPrimaries";
constexpr char kVideoColourTransfer[] = "videoColourTransfer";
constexpr char kVideoColourRange[] = "videoColourRange";
constexpr char kVideoColourBitDepth[] = "videoColourBitDepth";
constexpr char kVideoColourConversion[] = "videoColourConversion";
constexpr char kDuration[] = "duration";
constexpr char kAudioCodec[] = "audioCodec";
constexpr char kAudioSampleRate[] = "audioSampleRate";
constexpr char kAudioChannelCount[] = "audioChannelCount";
constexpr char kAudioBitsPerSample[] = "audioBitsPerSample";
}  // namespace key

constexpr char kLineEnd[] = "\r\n";

// One report line: a text as it is, a whole number in decimal, a real number with six
// decimals.
std::string reportLine(const char* key, const std::string& text);
std::string reportLine(const char* key, int number);
std::string reportLine(const char* key, double number);

// The value of `key` in a report: the text after the first "key=" anywhere in it, or null.
const char* reportValue(const char* report, const char* key);

// --- The pipe streams. Video: frames of at most kMaxFrameWidth x kMaxFrameHeight pixels of
// kBytesPerPixel bytes (blue, green, red, alpha), rows top to bottom without gaps. Audio:
// kBitsPerSample-bit signed little-endian samples, kAudioChannels interleaved (the host's own
// formats, protocol/media_format.h).

constexpr int kMaxFrameWidth = 1920;
constexpr int kMaxFrameHeight = 1080;

// How a frame of width x height BGRA pixels lies in memory: rows top to bottom, `stride`
// bytes apart, the first rowBytes() of each holding its pixels (the rest carries nothing).
struct FrameLayout {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;

    constexpr std::size_t rowBytes() const { return static_cast<std::size_t>(width) * kBytesPerPixel; }
    constexpr std::size_t bytes() const { return stride * static_cast<std::size_t>(height); }
    // Where slot `slot` of a ring of such frames begins.
    constexpr std::size_t slotOffset(std::uint32_t slot) const { return slot * bytes(); }
};

// A frame in the video pipe: rows without gaps.
constexpr FrameLayout pipeFrameLayout(int width, int height) {
    return {width, height, static_cast<std::size_t>(width) * kBytesPerPixel};
}

// --- The frame ring (-m). reelport makes a block of shared memory that only the worker of a
// run can reach and hands it over the video pipe once both pipes are connected. It holds
// `slots` slots of ringFrameLayout(width, height) one after another, for the frame size that
// reelport took from the report; a worker whose frames have another size refuses the ring,
// so that the two sides never lay a frame out differently. The worker fills the slots in
// turn, 0, 1, ..., slots - 1, 0, ..., and writes a FrameNote into the video pipe for each
// frame it filled, and one for each picture it found marked as a key frame that is no restart
// point, which reelport hands to later runs (-k). reelport writes one byte (kSlotGiven) into
// the video pipe for each slot it has taken its frame from, in the same order; the worker
// fills a slot again only once it has that byte. Slots are at least two.

// Rows in a slot are padded to this many pixels: the scaler's SIMD spill past a row's end
// stays inside its own row (see worker/bgra_frames.cpp).
constexpr int kRingRowAlignPixels = 64;
constexpr int kMinRingSlots = 2;

// A frame in a slot of the ring: rows padded to kRingRowAlignPixels.
constexpr FrameLayout ringFrameLayout(int width, int height) {
    return {width, height,
            static_cast<std::size_t>((width + kRingRowAlignPixels - 1) / kRingRowAlignPixels * kRingRowAlignPixels) *
                kBytesPerPixel};
}

enum class NoteKind : std::uint32_t {
    Frame = 0,         // a frame in `slot`; `position` its number on the timeline, from the start of the file
    FalseRestart = 1,  // `position` the timestamp of a false restart point; `slot` 0
    // Seekable runs only (below):
    Segment = 2,   // the frames that follow begin the start whose serial is `slot`; `position` is
                   // the frame the decode of it begins from (its restart point)
    KeyFrame = 3,  // `position` is a frame whose picture is a key frame
    End = 4,       // the segment whose serial is `slot` has given its last frame
    Refused = 5,   // the start whose serial is `slot` cannot be taken: the run can no longer be sought
    Indexed = 6,   // the KeyFrame notes before this one, from the file's index, name every key frame
                   // up to frame `position`
};

// What the video pipe carries for each frame put into a slot, and in a seekable run for each
// frame it writes into the pipe itself (whose bytes then follow the note).
struct FrameNote {
    std::int64_t position = 0;
    std::uint32_t slot = 0;
    NoteKind kind = NoteKind::Frame;
};
static_assert(sizeof(FrameNote) == 16, "a note is 16 bytes on both sides");

// --- A run that seeks (-s). reelport asks the running worker for a new start of either stream
// on the video pipe, where the ring gives its slots back: a kNewStart byte and a StartRequest.
// The worker stops that stream's current segment at its next frame or block, positions the
// stream at the request's position exactly as a run from that position would start it, and
// delivers a new segment from there; a request that follows another before it is taken
// replaces it. Each stream's output comes in segments, the first for the run's own start
// (serial 0), one for each request taken. The video pipe carries a note for every frame (in
// the ring, or followed by the frame's bytes), a Segment note before a segment's first frame,
// KeyFrame notes for the key frames its decode passes, and an End note after its last; before
// the first segment, KeyFrame notes for the key frames the file's index lists, and an Indexed
// note where the index lists them all up to a frame; the
// audio pipe carries blocks, each a SoundNote followed by its `bytes`. reelport drops what
// belongs to an older serial, giving its slots back. At the end of a segment the worker waits
// for the next request; it ends when reelport closes the pipes. A worker that cannot position
// a stream answers Refused, and reelport ends the run.

constexpr std::uint8_t kSlotGiven = 1;  // reelport has taken the frame of the next slot in turn
constexpr std::uint8_t kNewStart = 2;   // a StartRequest follows

enum class RunStream : std::uint32_t { Video = 0, Audio = 1 };

struct StartRequest {
    std::int64_t position = 0;  // the first frame or sample frame of the new segment
    std::uint32_t serial = 0;   // counts up from 1 for each stream of a run
    RunStream stream = RunStream::Video;
};
static_assert(sizeof(StartRequest) == 16, "a request is 16 bytes on both sides");

enum class SoundKind : std::uint32_t {
    Samples = 0,  // `bytes` of sound follow, from sample frame `position`
    End = 1,      // the segment has given its last sample frame; `bytes` 0
    Refused = 2,  // the start cannot be taken: the run can no longer be sought; `bytes` 0
};

struct SoundNote {
    std::int64_t position = 0;
    std::uint32_t serial = 0;
    SoundKind kind = SoundKind::Samples;
    std::uint64_t bytes = 0;
};
static_assert(sizeof(SoundNote) == 24, "a sound note is 24 bytes on both sides");

// --- Positions.

// The frame rate as reelport holds it after reading the report: printed with six decimals,
// read back as a 32-bit float. Positions of start times are counted with this value on both
// sides, so that a seek's first frame is stamped with the frame the worker delivers.
double reportedFrameRate(double rate);

// The position of `seconds` on a timeline of `rate` units per second (protocol/positions.h):
// the one rule reelport, reeldeck and a host count with.
using reel::positionAt;

// The seconds that stamp a position (protocol/positions.h): the one clock of both streams.
using reel::secondsAt;

}  // namespace reel::contract
