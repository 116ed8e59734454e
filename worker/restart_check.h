#pragma once
// Whether a seek's restart point holds. A demuxer seeks to a packet that its index marks as a
// key frame, and some files mark pictures that are none (old AVI files, broken muxers): a
// decode from there gives damaged pictures where a decode from the start gives the right ones.
// FFmpeg tells such damage, as far as it can see it, and a run that sees it starts again from
// an earlier restart point, down to the start of the stream.
//
// RestartCheck looks at the pictures of one attempt from its restart point up to the target;
// Restarts keeps, for one run, the restart points given up for its target and which of them
// were false.

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "worker/video_output.h"

namespace reeldeck {

constexpr int64_t kNoDamage = std::numeric_limits<int64_t>::max();

class RestartCheck {
public:
    // For an attempt that landed on the packet at timestamp `landed` (AV_NOPTS_VALUE: do not
    // check the restart picture) and decodes towards position `target`. Damage at positions
    // from `toleratedFrom` on is the file's own: it is noted, but the attempt holds.
    RestartCheck(int64_t landed, int64_t target, int64_t toleratedFrom)
        : landed_(landed), target_(target), toleratedFrom_(toleratedFrom) {}

    // Looks at the next decoded picture, which begins at `position`; `decoderFailed`: the
    // decoder refused a packet or failed a frame since the seek. False when the attempt
    // fails: the restart point's own picture is no key frame, or a picture before
    // `toleratedFrom` is damaged.
    bool look(const AVFrame& picture, int64_t position, bool decoderFailed);
    // A picture after the target has been looked at: nothing more to check.
    bool passed() const { return passed_; }
    bool falseRestart() const { return falseRestart_; }
    // The position of the first damaged picture up to the target; kNoDamage when none.
    int64_t firstDamage() const { return firstDamage_; }

private:
    int64_t landed_;
    int64_t target_;
    int64_t toleratedFrom_;
    bool restartSeen_ = false;
    bool falseRestart_ = false;
    bool passed_ = false;
    int64_t firstDamage_ = kNoDamage;
};

class Restarts {
public:
    // `knownFalse`: the false restart points an earlier run found (the timestamps of their
    // packets); new ones are reported through `output`.
    Restarts(const std::vector<int64_t>& knownFalse, VideoOutput& output)
        : knownFalse_(knownFalse.begin(), knownFalse.end()), output_(output) {}

    bool isFalse(int64_t landed) const { return knownFalse_.count(landed) != 0; }
    // Gives up the restart point at `landed`, whose first picture lies at `position`, after
    // `check` failed. False when the reader has gone.
    bool giveUp(int64_t landed, int64_t position, const RestartCheck& check);
    // How many restart points were given up for damage.
    int damaged() const { return static_cast<int>(damaged_.size()); }
    // The damage up to the target, from the last attempt (which holds), where `check` saw
    // it. Where an earlier attempt saw damage before it, starting there made that damage: that
    // restart point was false. False when the reader has gone.
    bool settle(const RestartCheck& check);
    // Damage before this position makes the next attempt fail: the file's own damage shows at
    // the same place from every restart point, so at or after the one given up last.
    int64_t toleratedFrom() const { return toleratedFrom_; }
    // A run that takes a new start checks its restart points anew; the false ones stay known.
    void newTarget() {
        damaged_.clear();
        toleratedFrom_ = kNoDamage;
    }

private:
    bool markFalse(int64_t landed);

    struct Damaged {
        int64_t landed;
        int64_t firstDamage;
    };
    std::set<int64_t> knownFalse_;
    std::vector<Damaged> damaged_;
    int64_t toleratedFrom_ = kNoDamage;
    VideoOutput& output_;
};

}  // namespace reeldeck
