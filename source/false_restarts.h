#pragma once
// FalseRestarts: the restart points of a source's video stream that its workers found false
// (pictures the file marks as key frames that are none; worker/restart_check.h), kept for the
// runs that follow, which skip them (-k). Sorted, each once, at most kMostFalseRestarts of
// them: they all go on each worker's command line. Used by the server's one thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reel {

class FalseRestarts {
public:
    static constexpr std::size_t kMostFalseRestarts = 1024;

    // Keeps the restart point at `timestamp` (the video stream's time base). Beyond the limit
    // it is not kept: the workers then find it again, slower but as exactly.
    void remember(std::int64_t timestamp);
    // The timestamps kept, in increasing order.
    const std::vector<std::int64_t>& timestamps() const { return timestamps_; }

private:
    std::vector<std::int64_t> timestamps_;
};

}  // namespace reel
