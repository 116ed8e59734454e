#pragma once
// The read-on rule: where a source takes the frame or the sound a read asks for, from what
// it wants, what it gave last, where its run stands, what reading costs and what its cache
// holds. Pure functions of their inputs (no clock, no I/O), so that a table of cases can
// test them; the source acts on what they answer.
//
// Video: a frame the cache holds comes from there; a frame the run has not passed, within
// reach of it (the frames one new run costs, as measured: at most two seconds of frames, one
// second before anything is measured), comes from reading on; any other needs a new run, at
// the frame itself, or for a step back (a frame at most kStepBackWindow frames before the
// one given last) a little before it, so that the steps back that follow find their frames in
// the cache. Sound: the run reads on (sample-exact) until the next seek; the first read after
// a seek takes the run only where the run's sound starts exactly there, since some decoders
// (AAC's noise substitution) give bytes that depend on where decoding started, and a seek must
// give the same bytes whatever came before it. Nothing comes where a new run is needed but
// none may start: a run failed or ended, and no seek came since.

#include <cstddef>
#include <cstdint>

namespace reel {

// What reading costs, smoothed over the latest reads, in milliseconds: a new run to its first
// frame, and one more frame of a run. 0 until measured.
struct ReadCosts {
    double runMs = 0;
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
    NewRun,  // a new run, from `start`
    None,    // nothing can give it
};

struct ReadPlan {
    ReadFrom from = ReadFrom::None;
    std::int64_t start = 0;  // for NewRun: the position the run starts at
};

// A frame at most this many frames before the one given last is a step back.
constexpr std::int64_t kStepBackWindow = 8;

struct VideoRead {
    std::int64_t wanted = 0;        // the frame asked for
    std::int64_t lastGiven = -1;    // the frame given last; -1 for none
    bool cached = false;            // the cache holds the wanted frame
    std::size_t cacheCapacity = 0;  // frames the cache can hold
    double frameRate = 0;           // of the video timeline
    bool mayStartRun = false;
};

ReadPlan planVideoRead(const VideoRead& read, const RunStream& run, const ReadCosts& costs);

// The frames reading on may pass before a new run costs less.
std::int64_t reachFrames(const ReadCosts& costs, double frameRate);

struct AudioRead {
    std::int64_t wanted = 0;      // the sample frame asked for
    bool firstSinceSeek = false;  // no sound has been read since the last seek
    bool runUntouched = false;    // no sound has been read from the run
    double sampleRate = 0;
    bool mayStartRun = false;
};

ReadPlan planAudioRead(const AudioRead& read, const RunStream& run);

}  // namespace reel
