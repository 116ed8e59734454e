#pragma once
// KeyFrames: where a source's video has its key frames, as far as its runs have seen: the key
// frames their decodes passed or the file's index lists, and the stretches where they are all
// known. The read-on rule (read_on_rule.h) asks it where the decode of a frame would begin.
// Positions are frames of the video timeline. Used by the server's one thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

namespace reel {

class KeyFrames {
public:
    // Kept at most; beyond, what is known of the rest is guessed (see restartFor).
    static constexpr std::size_t kMostKeyFrames = 65536;
    static constexpr std::size_t kMostStretches = 4096;

    // `unknownGap`: the frames between key frames guessed before two are known.
    explicit KeyFrames(std::int64_t unknownGap) : unknownGap_(unknownGap) {}

    // The picture of the frame at `position` is a key frame; `previous`, where not -1, is the
    // key frame the same decode passed last, with none between them.
    void add(std::int64_t position, std::int64_t previous = -1);
    // Every key frame from `from` to `to` is known: a run decoded those frames, or the file's
    // index lists them.
    void knownThrough(std::int64_t from, std::int64_t to);

    // Where a decode that reaches the frame at `position` begins: the last key frame at or
    // before it, where every key frame up to it is known; else, as key frames
    // may lie where nothing was decoded, the later of the last known one (the start of the
    // file where none is) and `position` less the longest gap a decode saw between two key
    // frames (unknownGap before any).
    std::int64_t restartFor(std::int64_t position) const;

private:
    bool isKnownThrough(std::int64_t from, std::int64_t to) const;

    std::int64_t unknownGap_;
    std::set<std::int64_t> keys_;
    std::int64_t longestGap_ = 0;
    std::map<std::int64_t, std::int64_t> stretches_;  // from -> to, apart from each other
};

}  // namespace reel
