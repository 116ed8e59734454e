#pragma once
// Running the real reeldeck in stream mode the way reelport does: two named pipes are made,
// the worker is started with -r, -t and -p, both of its connections are accepted, and the
// test reads the pipes.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "contract/worker_contract.h"
#include "platform/launcher.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "platform/unique_handle.h"

namespace reeltest {

// What the worker's report (-i) says of a file's pipe streams; zeros for an absent stream.
struct StreamFacts {
    int width = 0;
    int height = 0;
    double frameRate = 0.0;
    int sampleRate = 0;
    double duration = 0.0;
    std::size_t frameBytes() const { return static_cast<std::size_t>(width * height) * 4; }
};
StreamFacts reportedFacts(const std::string& file);

struct StreamRequest {
    explicit StreamRequest(std::string path, std::optional<double> start = std::nullopt)
        : file(std::move(path)), startTime(start) {}
    std::string file;
    std::optional<double> startTime;                          // -t as reelport writes it; none: no -t
    std::optional<reel::contract::StartPositions> positions;  // -f; none: no -f
    reel::contract::RingLayout ring;         // -m, and a ring of that layout handed over; no slots: none
    bool discardVideo = false;               // "NULL" as the video pipe name
    bool discardAudio = false;               // "NULL" as the audio pipe name
    platform::Launcher* launcher = nullptr;  // the worker forked by this warm launcher, else started
};

class StreamRun {
public:
    // Starts the worker and waits until it has connected its pipes. A worker that ends
    // before connecting leaves the pipes unconnected (see connected()).
    explicit StreamRun(const StreamRequest& request);

    // Both pipes that are not "NULL" are connected.
    bool connected() const { return connected_; }
    // The pid of the worker started; -1 when none.
    int workerPid() const { return worker_ ? worker_->pid() : -1; }

    // Reads exactly `bytes` into `into` unless the stream ends first; `into` then holds what
    // came. True when all `bytes` came.
    bool readVideo(std::string& into, std::size_t bytes) { return readExactly(video_.get(), into, bytes); }
    // Everything left in a pipe, up to its end.
    std::string readAllVideo() { return readAll(video_.get()); }
    std::string readAllAudio() { return readAll(audio_.get()); }

    // Closing a pipe is what reelport does to end a run.
    void closeVideo() { video_.reset(); }
    void closeAudio() { audio_.reset(); }

    // Waits for the worker to end (closing neither pipe) and answers its exit code, or -1
    // when it was killed by a signal.
    int exitCode();
    // What the worker wrote on standard output; call after exitCode().
    std::string standardOutput();

private:
    static bool readExactly(int fd, std::string& into, std::size_t bytes);
    static std::string readAll(int fd);

    std::optional<platform::ChildProcess> worker_;
    platform::UniqueFd video_;
    platform::UniqueFd audio_;
    std::optional<platform::SharedMemory> ring_;
    bool connected_ = false;
};

}  // namespace reeltest
