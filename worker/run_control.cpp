/*
 * One thread turns the pipe's bytes into a running count of returned slots and the latest start of
 * each stream; the decode threads wait for these on one mutex and condition variable. A caller
 * passes the serial it already knows, and a start counts only if its own is higher. Once the
 * reading ends, ended_ releases every waiter for good.
 */
#include "worker/run_control.h"

#include <cstring>

#include "platform/pipe_io.h"
#include "platform/trace.h"

namespace reeldeck {

namespace contract = reel::contract;

void RunControl::serve() {
    std::uint8_t bytes[256];
    for (;;) {
        const platform::IoResult got = platform::readSome(channel_, bytes, sizeof bytes);
        if (got.status != platform::Status::Ok || got.bytes == 0 || !take(bytes, got.bytes)) break;
    }
    // Set under the lock so that a waiter between its test and its sleep cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

bool RunControl::take(const std::uint8_t* bytes, std::size_t count) {
    std::int64_t given = 0;
    std::optional<contract::StartRequest> request;
    bool inTurn = true;
    for (std::size_t i = 0; i < count && inTurn; ++i) {
        if (inRequest_) {
            request_[requestBytes_++] = bytes[i];
            if (requestBytes_ < sizeof request_) continue;
            contract::StartRequest taken;
            std::memcpy(&taken, request_, sizeof taken);
            inRequest_ = false;
            // Checked before storing, because the choice below files whatever is not Video under
            // audio.
            inTurn = taken.stream == contract::RunStream::Video || taken.stream == contract::RunStream::Audio;
            if (!inTurn) break;
            request = taken;
            // This lock ends with the block, before the one after the loop takes the same
            // non-recursive mutex. A later request replaces one not yet picked up.
            std::lock_guard<std::mutex> lock(mutex_);
            (taken.stream == contract::RunStream::Video ? video_ : audio_) = taken;
        } else if (bytes[i] == contract::kSlotGiven) {
            ++given;
        } else if (bytes[i] == contract::kNewStart) {
            inRequest_ = true;
            requestBytes_ = 0;
        } else {
            inTurn = false;
        }
    }
    if (!inTurn) platform::trace("reelport sent a byte out of turn");
    std::lock_guard<std::mutex> lock(mutex_);
    given_ += given;
    if (given > 0 || request) changed_.notify_all();
    return inTurn;
}

// Returns a reference into guarded state, so the caller must hold mutex_.
const std::optional<contract::StartRequest>& RunControl::latest(contract::RunStream stream) const {
    return stream == contract::RunStream::Video ? video_ : audio_;
}

bool RunControl::newer(contract::RunStream stream, std::uint32_t serial) const {
    const std::optional<contract::StartRequest>& request = latest(stream);
    return request && request->serial > serial;
}

bool RunControl::awaitSlots(std::int64_t given, std::uint32_t serial) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return given_ >= given || ended_ || newer(contract::RunStream::Video, serial); });
    // Slots win when a newer start has come as well; false means that too few came before a start
    // or the end.
    return given_ >= given;
}

std::optional<contract::StartRequest> RunControl::newerStart(contract::RunStream stream, std::uint32_t serial) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!newer(stream, serial)) return std::nullopt;
    return latest(stream);
}

std::optional<contract::StartRequest> RunControl::awaitStart(contract::RunStream stream, std::uint32_t serial) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ended_ || newer(stream, serial); });
    // A start that arrived before the channel ended is still handed out.
    if (!newer(stream, serial)) return std::nullopt;
    return latest(stream);
}

}  // namespace reeldeck
