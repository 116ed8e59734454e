#include "worker/restart_check.h"

#include <algorithm>

#include "platform/trace.h"
#include "worker/stream_start.h"

namespace reeldeck {

bool RestartCheck::look(const AVFrame& picture, int64_t position, bool decoderFailed) {
    if (position > target_) {
        passed_ = true;
        return true;
    }
    const int64_t timestamp = frameTimestamp(picture);
    // Pictures that show before the restart point's own one (an open group's leading
    // pictures) need not be key frames; a decoder that holds pictures back until it has
    // recovered never shows the restart point's own.
    if (!restartSeen_ && landed_ != AV_NOPTS_VALUE && timestamp != AV_NOPTS_VALUE && timestamp >= landed_) {
        restartSeen_ = true;
        if (timestamp == landed_ && !picture.key_frame && picture.pict_type != AV_PICTURE_TYPE_I) {
            falseRestart_ = true;
            return false;
        }
    }
    if (decoderFailed || picture.decode_error_flags != 0 || (picture.flags & AV_FRAME_FLAG_CORRUPT) != 0) {
        firstDamage_ = std::min(firstDamage_, position);
        if (position < toleratedFrom_) return false;
    }
    return true;
}

bool Restarts::giveUp(int64_t landed, int64_t position, const RestartCheck& check) {
    platform::trace("restart point %lld given up: %s", static_cast<long long>(landed),
                    check.falseRestart() ? "no key frame" : "damage");
    toleratedFrom_ = position;
    if (check.falseRestart()) return markFalse(landed);
    damaged_.push_back({landed, check.firstDamage()});
    return true;
}

bool Restarts::settle(const RestartCheck& check) {
    for (const Damaged& given : damaged_)
        if (given.firstDamage < check.firstDamage() && !markFalse(given.landed)) return false;
    damaged_.clear();
    return true;
}

bool Restarts::markFalse(int64_t landed) {
    if (landed == AV_NOPTS_VALUE || !knownFalse_.insert(landed).second) return true;
    return output_.reportFalseRestart(landed);
}

}  // namespace reeldeck
