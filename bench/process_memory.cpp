/*
 * Polls /proc every 5 ms on one thread and folds what it reads into two running maxima, one for
 * the watched process and one shared by its children. The maxima are atomics, so they can be read
 * while sampling goes on; they are final once stop has joined the thread.
 */
#include "process_memory.h"

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

namespace {

long peakKbOf(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    // A process that has already gone has no status to read and gives 0, which leaves a peak as it
    // was.
    return 0;
}

std::vector<int> childrenOf(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<int> children;
    for (int child; file >> child;) children.push_back(child);
    return children;
}

void raise(std::atomic<long>& peak, long value) {
    long seen = peak.load();
    // A failed exchange reloads `seen`, so the loop ends as soon as the stored peak is at least
    // `value`.
    while (value > seen && !peak.compare_exchange_weak(seen, value)) {}
}

}  // namespace

ProcessMemory::ProcessMemory(int serverPid) : serverPid_(serverPid), thread_([this] { sample(); }) {}

ProcessMemory::~ProcessMemory() { stop(); }

void ProcessMemory::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

void ProcessMemory::sample() {
    while (running_) {
        raise(serverPeak_, peakKbOf(serverPid_));
        for (int child : childrenOf(serverPid_)) raise(workerPeak_, peakKbOf(child));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

long ownPeakKb() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace bench
