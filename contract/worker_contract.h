#pragma once
// What reelport and reeldeck agree on: the worker's command line, its properties report, the
// byte formats of the two pipe streams, and how a time becomes a frame or sample position.
// Both programs (and reelhost, a host that counts frames) take these from here and from
// nowhere else. No FFmpeg; pure functions and constants, callable from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// What reelport knows about a run beyond its start time: the positions it starts at, and the
// restart points that earlier runs found false.
struct RunKnowledge {
    bool positioned = false;  // `start` holds the positions of the start time
    StartPositions start;
    std::vector<std::int64_t> falseRestarts;
};

// A run's frame ring (-m): its slots, and the frame size reelport laid them out for.
struct RingLayout {
    int slots = 0;  // 0: no ring; the frames go into the pipe
    int width = 0;
    int height = 0;
};

// The arguments of a streaming run of `path` from `startSeconds` into the two named pipes,
// with its video frames in `ring`.
std::vector<std::string> streamArguments(const std::string& path, double startSeconds, const std::string& videoPipe,
                                         const std::string& audioPipe, const RingLayout& ring = RingLayout(),
                                         const RunKnowledge& known = RunKnowledge());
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
// videoWidth, videoHeight, videoAspectRatioX, videoAspectRatioY, duration; without video
// "videoCodec=" alone. With audio: audioCodec, audioSampleRate, audioChannelCount,
// audioBitsPerSample, and duration only without video; without audio "audioCodec=" alone.

namespace key {
constexpr char kType[] = "type";
constexpr char kVideoCodec[] = "videoCodec";
constexpr char kVideoFrameRate[] = "videoFrameRate";
constexpr char kVideoWidth[] = "videoWidth";
constexpr char kVideoHeight[] = "videoHeight";
constexpr char kVideoAspectRatioX[] = "videoAspectRatioX";
constexpr char kVideoAspectRatioY[] = "videoAspectRatioY";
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
// 16-bit signed little-endian samples, kChannels interleaved.

constexpr int kMaxFrameWidth = 1920;
constexpr int kMaxFrameHeight = 1080;
constexpr int kBytesPerPixel = 4;
constexpr int kChannels = 2;
constexpr int kBitsPerSample = 16;
constexpr int kSampleFrameBytes = kChannels * kBitsPerSample / 8;

// The sample frames of one chunk that reelport hands the host: a tenth of a second, whole.
constexpr int sampleFramesPerChunk(int sampleRate) { return sampleRate / 10; }

// --- The frame ring (-m). reelport makes a block of shared memory that only the worker of a
// run can reach and hands it over the video pipe once both pipes are connected. It holds
// `slots` slots of ringSlotBytes(width, height) one after another, for the frame size that
// reelport took from the report; a worker whose frames have another size refuses the ring,
// so that the two sides never lay a frame out differently. A slot holds one frame, rows top
// to bottom ringRowStride(width) bytes apart (the padding's bytes carry nothing). The worker
// fills the slots in turn, 0, 1, ..., slots - 1, 0, ..., and writes a FrameNote into the
// video pipe for each frame it filled, and one for each picture it found marked as a key
// frame that is no restart point, which reelport hands to later runs (-k). reelport writes
// one byte (any value) into the video pipe for each slot it has taken its frame from, in the
// same order; the worker fills a slot again only once it has that byte. Slots are at least
// two.

// Rows in a slot are padded to this many pixels: the scaler's SIMD spill past a row's end
// stays inside its own row (see worker/bgra_frames.cpp).
constexpr int kRingRowAlignPixels = 64;
constexpr int kMinRingSlots = 2;

constexpr std::size_t ringRowStride(int width) {
    return static_cast<std::size_t>((width + kRingRowAlignPixels - 1) / kRingRowAlignPixels * kRingRowAlignPixels) *
           kBytesPerPixel;
}
constexpr std::size_t ringSlotBytes(int width, int height) {
    return ringRowStride(width) * static_cast<std::size_t>(height);
}

enum class NoteKind : std::uint32_t {
    Frame = 0,         // a frame in `slot`; `position` its number on the timeline, from the start of the file
    FalseRestart = 1,  // `position` the timestamp of a false restart point; `slot` 0
};

// What the video pipe carries for each frame put into a slot.
struct FrameNote {
    std::int64_t position = 0;
    std::uint32_t slot = 0;
    NoteKind kind = NoteKind::Frame;
};
static_assert(sizeof(FrameNote) == 16, "a note is 16 bytes on both sides");

// --- Positions.

// The frame rate as reelport holds it after reading the report: printed with six decimals,
// read back as a 32-bit float. Positions of start times are counted with this value on both
// sides, so that a seek's first frame is stamped with the frame the worker delivers.
double reportedFrameRate(double rate);

// The position of `seconds` on a timeline of `rate` units per second (protocol/positions.h):
// the one rule reelport, reeldeck and a host count with.
using reel::positionAt;

}  // namespace reel::contract
