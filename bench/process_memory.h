#pragma once
// Peak memory of reelport and of the reeldeck workers it starts, sampled from /proc while a
// measurement runs. A worker's peak (VmHWM) only grows, so the last sample before it ends is
// its peak to within one sampling period. Benchmark use only.

#include <atomic>
#include <thread>

namespace bench {

class ProcessMemory {
public:
    // Starts sampling reelport `serverPid` and its children on a thread of its own.
    explicit ProcessMemory(int serverPid);
    ~ProcessMemory();
    ProcessMemory(const ProcessMemory&) = delete;
    ProcessMemory& operator=(const ProcessMemory&) = delete;

    // Stops sampling; the peaks in kilobytes (0 when never seen).
    void stop();
    long serverPeakKb() const { return serverPeak_; }
    long workerPeakKb() const { return workerPeak_; }

private:
    void sample();

    int serverPid_;
    std::atomic<bool> running_{true};
    std::atomic<long> serverPeak_{0};
    std::atomic<long> workerPeak_{0};
    std::thread thread_;
};

// This process's own peak resident size in kilobytes.
long ownPeakKb();

}  // namespace bench
