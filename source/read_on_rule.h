#pragma once
// The read-on rule: where a source takes the frame or the sound a read asks for, from what
// it wants, what it gave last, where its run stands, where the decode of the frame would
// begin, what reading costs and what its cache holds. Pure functions of their inputs (no
// clock, no I/O), so that a table of cases can test them; the source acts on what they answer.
//
// Video: a frame the cache holds comes from there. Else the run reads on to it where that
// decodes no more frames than a jump: the jump's fixed cost in frames (a seek of the running
// worker where it can be sought, else a new run) and the frames from the key frame its decode
// would begin at (KeyFrames::restartFor) up to the frame. Else the jump: to the frame itself,
// or for a step back (a frame at most kStepBackWindow frames before the one given last) as far
// before it as one jump costs and the cache holds, so that the steps back that follow find
// their frames in the cache. Sound: the run reads on (sample-exact) until the next seek; the
// first read after a seek takes the run only where the run's sound starts exactly there,
// since some decoders (AAC's noise substitution) give bytes that depend on where decoding
// started, and a seek must give the same bytes whatever came before it; else a jump to it.
// Nothing comes where a jump is needed but none may be made: a run failed or ended, and no
// seek came since.

#include <cstddef>
#include <cstdint>

namespace reel {

// What reading costs, smoothed over the latest reads, in milliseconds: a new run or a seek of
// the running worker up to its first frame, less the frames its decode passed before it; one
// more frame of a run. 0 until measured.
struct ReadCosts {
    double newRunMs = 0;
    double seekMs = 0;
    double frameMs = 0;
};

// Where one stream of the run stands.
struct RunStream {
    bool active = false;        // there is a run, and this stream of it has not ended or failed
    std::int64_t position = 0;  // of the next frame or sample frame it gives
};

enum class ReadFrom {
    Cache,   // the cache holds it
    ReadOn,  // the run gives it by reading on
    Seek,    // the running worker, sought to `start`
    NewRun,  // a new run, from `start`
    None,    // nothing can give it
};

struct ReadPlan {
    ReadFrom from = ReadFrom::None;
    std::int64_t start = 0;  // for Seek and NewRun: the position the stream starts at
};

// A frame at most this many frames before the one given last is a step back.
constexpr std::int64_t kStepBackWindow = 8;

struct VideoRead {
    std::int64_t wanted = 0;        // the frame asked for
    std::int64_t lastGiven = -1;    // the frame given last; -1 for none
    std::int64_t restart = 0;       // where a decode that reaches `wanted` begins
    bool cached = false;            // the cache holds the wanted frame
    std::size_t cacheCapacity = 0;  // frames the cache can hold
    double frameRate = 0;           // of the video timeline
    bool canSeek = false;           // the running worker can be sought
    bool mayJump = false;           // a seek or a new run may serve
};

ReadPlan planVideoRead(const VideoRead& read, const RunStream& run, const ReadCosts& costs);

// The fixed cost of a jump, in frames: a seek of the running worker, or a new run. Before it
// is measured, a fifth of a second of frames for a seek and a second for a new run.
double jumpFrames(const ReadCosts& costs, double frameRate, bool seek);

struct AudioRead {
    std::int64_t wanted = 0;      // the sample frame asked for
    bool firstSinceSeek = false;  // no sound has been read since the last seek
    bool runUntouched = false;    // no sound has been read from the run's current start
    double sampleRate = 0;
    bool canSeek = false;
    bool mayJump = false;
};

ReadPlan planAudioRead(const AudioRead& read, const RunStream& run);

}  // namespace reel
