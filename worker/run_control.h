#pragma once
// RunControl: what reelport sends a run on its video pipe (contract/worker_contract.h), read
// by a thread of its own and handed to the decode threads: the ring's slots given back, and,
// in a run that can be sought (-s), new starts of either stream. The thread blocks in a
// read of the pipe: a confined worker has no call that waits on several things at once.
//
// Made by the stream set-up before the decode threads start; serve() is the body of its
// thread, which ends when the pipe ends (reelport closed it) or the process ends. Every other
// member may be called from any thread.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "contract/worker_contract.h"
#include "platform/unique_handle.h"

namespace reeldeck {

class RunControl {
public:
    explicit RunControl(platform::NativeHandle channel) : channel_(channel) {}
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // Reads the channel until it ends or breaks the protocol; every wait here then ends.
    void serve();

    // Waits until reelport has given back `given` slots in all, or a start of the video newer
    // than `serial` waits, or the channel has ended. True when the slots have come.
    bool awaitSlots(std::int64_t given, std::uint32_t serial);

    // The latest start of `stream` newer than `serial`, without waiting; none when there is none.
    std::optional<reel::contract::StartRequest> newerStart(reel::contract::RunStream stream,
                                                           std::uint32_t serial) const;
    // Waits for a start of `stream` newer than `serial`; none once the channel has ended.
    std::optional<reel::contract::StartRequest> awaitStart(reel::contract::RunStream stream, std::uint32_t serial);

private:
    // Takes what reelport sent in `bytes` (parsing across reads); false on a byte out of turn.
    bool take(const std::uint8_t* bytes, std::size_t count);
    const std::optional<reel::contract::StartRequest>& latest(reel::contract::RunStream stream) const;
    bool newer(reel::contract::RunStream stream, std::uint32_t serial) const;

    platform::NativeHandle channel_;
    // Read by serve() alone: a request taken in part.
    std::uint8_t request_[sizeof(reel::contract::StartRequest)] = {};
    std::size_t requestBytes_ = 0;
    bool inRequest_ = false;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t given_ = 0;
    std::optional<reel::contract::StartRequest> video_;
    std::optional<reel::contract::StartRequest> audio_;
    bool ended_ = false;
};

}  // namespace reeldeck
