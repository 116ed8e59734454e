// Measures reelport through the host library, for bench/run.sh:
//   reelbench decode FILE        reads every video frame from the start
//   reelbench seek FILE T...     a seek to each time T and its first frame; a seek that
//                                delivers no frame is counted as failed and left out of the times
//   reelbench seekav FILE T...   a seek to each time T and two reads, as a host that imports
//                                picture and sound reads after a seek, each order in a
//                                session of its own: two video frames (the picture alone),
//                                video, audio chunk, video, and audio chunk, video, video; the
//                                mean of each and its ratio to the picture alone
//   reelbench open FILE N        N times in one session: OpenSource (the probe), then a reader
//                                of the video and its first frame
//   reelbench scrub FILE KIND:FRAME...
//                                an editor's requests in one session: for each, a seek to the
//                                frame's time, a new reader and its first frame; prints the
//                                median time of each kind and the total
//   reelbench batch FILE T...    the frames at the times T, each way in a session of its own with
//                                a reader of every stream (as the Python module makes them):
//                                a seek and a read for each time in the order given (what
//                                frame_at does), then one batch (FileClient::readVideoAt);
//                                prints both times and whether every frame came alike
// Prints one line of key=value pairs: times in seconds or milliseconds, memory in kilobytes.
// Exit code 0 when the measurement ran, 1 otherwise.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/file_client.h"
#include "host/host_session.h"
#include "process_memory.h"
#include "scrub_times.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int fail(const std::string& message) {
    std::fprintf(stderr, "reelbench: %s\n", message.c_str());
    return 1;
}

// reelport started beside this program with `path` open, a reader of its video, and the
// memory of reelport and its workers watched from the start.
struct OpenVideo {
    std::unique_ptr<reel::host::HostSession> session;
    std::unique_ptr<bench::ProcessMemory> memory;
    int index = -1;  // the video stream's
};

bool openVideo(const std::string& path, OpenVideo& open) {
    std::string error;
    open.session = reel::host::HostSession::start(reel::host::SessionOptions(), &error);
    if (!open.session) {
        fail(error);
        return false;
    }
    open.memory = std::make_unique<bench::ProcessMemory>(open.session->serverPid());
    if (open.session->openSource(path).ok()) {
        auto types = open.session->getStreamTypes();
        for (int i = 0; i < types.count && open.index < 0; ++i)
            if (types.types[static_cast<std::size_t>(i)] == reel::StreamTypeVideo && open.session->createStream(i).ok())
                open.index = i;
    }
    if (open.index < 0) fail("cannot open the video of " + path);
    return open.index >= 0;
}

void printMemory(bench::ProcessMemory& memory) {
    memory.stop();
    std::printf(" host_kb=%ld reelport_kb=%ld reeldeck_kb=%ld\n", bench::ownPeakKb(), memory.serverPeakKb(),
                memory.workerPeakKb());
}

int decode(const std::string& path) {
    const auto start = Clock::now();
    OpenVideo open;
    if (!openVideo(path, open)) return 1;
    long frames = 0;
    while (open.session->readVideo(open.index).delivered()) ++frames;
    double seconds = secondsSince(start);
    std::printf("frames=%ld seconds=%.3f fps=%.1f", frames, seconds, static_cast<double>(frames) / seconds);
    printMemory(*open.memory);
    return frames > 0 ? 0 : fail("no frames from " + path);
}

int seek(const std::string& path, const std::vector<double>& times) {
    OpenVideo open;
    if (!openVideo(path, open)) return 1;
    auto& session = open.session;
    const int video = open.index;
    double total = 0, longest = 0;
    int failed = 0;
    for (double time : times) {
        const auto start = Clock::now();
        bool delivered = session->seek(time).ok() && session->readVideo(video).delivered();
        double seconds = secondsSince(start);
        if (!delivered) {
            std::fprintf(stderr, "reelbench: no frame after a seek to %.3f s in %s\n", time, path.c_str());
            ++failed;
            // A reader that found the end stays there; a new one reads after the next seek.
            if (!session->createStream(video).ok()) return fail("cannot make a new reader");
            continue;
        }
        total += seconds;
        longest = std::max(longest, seconds);
    }
    int good = static_cast<int>(times.size()) - failed;
    std::printf("seeks=%zu failed=%d mean_ms=%.1f max_ms=%.1f", times.size(), failed, good ? 1000 * total / good : 0.0,
                1000 * longest);
    printMemory(*open.memory);
    return good > 0 ? 0 : 1;
}

// The mean milliseconds of a seek to each time and the reads of `order` ('v' a video frame, 'a'
// an audio chunk) after it, in a session of its own; negative when a read delivers nothing.
double seekAndRead(const std::string& path, const std::vector<double>& times, const std::string& order) {
    std::string error;
    auto session = reel::host::HostSession::start(reel::host::SessionOptions(), &error);
    if (!session || !session->openSource(path).ok() || !session->createStream(0).ok() ||
        !session->createStream(1).ok()) {
        fail("cannot open the video and audio of " + path);
        return -1;
    }
    double total = 0;
    for (double time : times) {
        const auto start = Clock::now();
        if (!session->seek(time).ok()) return -1;
        for (char read : order) {
            const bool delivered = read == 'v' ? session->readVideo(0).delivered() : session->readAudio(1).delivered();
            if (!delivered) {
                fail("no " + std::string(read == 'v' ? "frame" : "chunk") + " after a seek to " + std::to_string(time) +
                     " in " + path);
                return -1;
            }
        }
        total += secondsSince(start);
    }
    return 1000 * total / static_cast<double>(times.size());
}

int seekWithSound(const std::string& path, const std::vector<double>& times) {
    const double video = seekAndRead(path, times, "vv");
    const double videoFirst = seekAndRead(path, times, "vav");
    const double audioFirst = seekAndRead(path, times, "avv");
    if (video <= 0 || videoFirst <= 0 || audioFirst <= 0) return 1;
    std::printf(
        "seeks=%zu video_ms=%.1f video_audio_ms=%.1f audio_video_ms=%.1f video_audio_ratio=%.2f "
        "audio_video_ratio=%.2f\n",
        times.size(), video, videoFirst, audioFirst, videoFirst / video, audioFirst / video);
    return 0;
}

int openToFirstFrame(const std::string& path, int times) {
    std::string error;
    auto session = reel::host::HostSession::start(reel::host::SessionOptions(), &error);
    if (!session) return fail(error);
    double total = 0;
    double probing = 0;
    for (int i = 0; i < times; ++i) {
        const auto start = Clock::now();
        if (!session->openSource(path).ok()) return fail("cannot open " + path);
        probing += secondsSince(start);
        auto types = session->getStreamTypes();
        int video = -1;
        for (int k = 0; k < types.count && video < 0; ++k) {
            if (types.types[static_cast<std::size_t>(k)] == reel::StreamTypeVideo) video = k;
        }
        if (video < 0 || !session->createStream(video).ok() || !session->readVideo(video).delivered())
            return fail("no first frame of " + path);
        total += secondsSince(start);
        if (!session->releaseSource().ok()) return fail("cannot release " + path);
    }
    std::printf("opens=%d probe_ms=%.1f first_frame_ms=%.1f\n", times, 1000 * probing / times, 1000 * total / times);
    return 0;
}

// The requests in order; the times by kind.
int scrub(const std::string& path, const std::vector<bench::ScrubRequest>& requests) {
    OpenVideo open;
    if (!openVideo(path, open)) return 1;
    const double rate = open.session->getVideoFormat(open.index).format.frameRate;
    if (!(rate > 0)) return fail("no frame rate for " + path);
    bench::ScrubTimes times;
    for (const bench::ScrubRequest& request : requests) {
        const auto start = Clock::now();
        auto read = open.session->seek(static_cast<double>(request.frame) / rate).ok() &&
                            open.session->createStream(open.index).ok()
                        ? open.session->readVideo(open.index)
                        : reel::host::VideoReadReply();
        const double milliseconds = 1000 * secondsSince(start);
        if (!read.delivered() || std::lround(read.time * rate) != request.frame)
            return fail("no frame " + std::to_string(request.frame) + " in " + path);
        times.add(request.kind, milliseconds);
    }
    times.print();
    printMemory(*open.memory);
    return 0;
}

// A client with `path` open and a reader of every stream, as the Python module opens a file.
std::unique_ptr<reel::host::FileClient> openWithReaders(const std::string& path) {
    reel::host::ClientResult result;
    auto client = reel::host::FileClient::start(reel::host::SessionOptions(), result);
    if (client) result = client->open(path);
    for (int index = 0; client && result.ok() && index < client->streamCount(); ++index)
        result = client->createReader(index);
    if (!client || !result.ok()) {
        fail("cannot open " + path + ": " + result.message);
        return nullptr;
    }
    return client;
}

// FNV-1a of a frame's bytes.
std::uint64_t digest(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t hash = 1469598103934665603u;
    for (std::size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211u;
    return hash;
}

int batch(const std::string& path, const std::vector<double>& times) {
    std::vector<std::uint64_t> oneByOne(times.size()), batched(times.size());
    auto client = openWithReaders(path);
    if (!client) return 1;
    auto start = Clock::now();
    for (std::size_t i = 0; i < times.size(); ++i) {
        reel::host::ImportedFrame frame;
        reel::host::ClientResult result = client->seek(times[i]);
        if (result.ok()) result = client->readVideo(0, frame);
        if (!result.ok()) return fail("no frame at " + std::to_string(times[i]) + " s: " + result.message);
        oneByOne[i] = digest(frame.data, frame.bytes);
    }
    const double oneByOneSeconds = secondsSince(start);
    client = openWithReaders(path);
    if (!client) return 1;
    start = Clock::now();
    std::vector<reel::host::ClientResult> entries;
    const reel::host::ClientResult result = client->readVideoAt(
        0, times,
        [&](const reel::host::ImportedFrame& frame, const std::vector<std::size_t>& asked) {
            for (std::size_t entry : asked) batched[entry] = digest(frame.data, frame.bytes);
        },
        entries);
    const double batchSeconds = secondsSince(start);
    if (!result.ok()) return fail("the batch failed: " + result.message);
    std::printf("frames=%zu one_by_one_ms=%.1f batch_ms=%.1f alike=%s\n", times.size(), 1000 * oneByOneSeconds,
                1000 * batchSeconds, oneByOne == batched ? "yes" : "no");
    return oneByOne == batched ? 0 : 1;
}

// The times after a command's file.
std::vector<double> timesIn(const std::vector<std::string>& arguments) {
    std::vector<double> times;
    for (std::size_t i = 2; i < arguments.size(); ++i) times.push_back(std::atof(arguments[i].c_str()));
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "decode") return decode(arguments[1]);
    if (arguments.size() >= 3 && arguments[0] == "seek") return seek(arguments[1], timesIn(arguments));
    if (arguments.size() >= 3 && arguments[0] == "seekav") return seekWithSound(arguments[1], timesIn(arguments));
    if (arguments.size() == 3 && arguments[0] == "open")
        return openToFirstFrame(arguments[1], std::atoi(arguments[2].c_str()));
    if (arguments.size() >= 3 && arguments[0] == "batch") return batch(arguments[1], timesIn(arguments));
    if (arguments.size() >= 3 && arguments[0] == "scrub")
        return scrub(arguments[1], bench::scrubRequests(arguments.begin() + 2, arguments.end()));
    std::fprintf(stderr,
                 "usage: reelbench decode FILE | reelbench seek FILE SECONDS... | reelbench seekav FILE SECONDS... | "
                 "reelbench open FILE N | reelbench scrub FILE KIND:FRAME... | reelbench batch FILE SECONDS...\n");
    return 1;
}
