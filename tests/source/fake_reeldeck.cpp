// Stands in for reeldeck in streaming mode (built as "reeldeck" beside the tests that use
// it): `reeldeck -r SCRIPT -t SECONDS -p VIDEO,AUDIO [-m SLOTS] [-f FRAME,SAMPLE]`, its first
// frame at FRAME where -f gives it; with -m its frames go into
// the frame ring that reelport hands over, each with a note in the video pipe. SCRIPT is a text file of
// "key value" lines that says what to do; a missing SCRIPT makes it exit 255 before
// connecting, as reeldeck does for a missing file. It first writes its arguments, one
// per line, to SCRIPT.argv. Keys:
//   exit N          exit with N before connecting
//   connect W       connect to "none", "video" or "both" (default) pipes
//   intruder        before connecting, a child process connects to the video pipe and
//                   writes "INTRUDER"
//   frame W H       size of a video frame (default 4 x 2)
//   frames N        video frames to write (default 0); pixel (x, y) of frame k is
//                   B = x, G = y, R = k, A = the start time in whole seconds
//   videotail N     bytes of one more, incomplete frame after the last
//   audio N         audio bytes to write; 16-bit value j is j + 1000 x whole seconds
//   hold            after writing, keep the pipes open until killed
//   rate R          frames per second of the timeline its notes count on (default 25)
//   false T ...     with -m: before the frames, a note of a false restart point at each
//                   timestamp T (the rest of the line)
// It writes all the video first, then the audio.
// The pipes are closed when it exits, which is the end of both streams.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "contract/worker_contract.h"
#include "platform/named_pipe.h"
#include "platform/pipe_io.h"
#include "platform/shared_memory.h"

namespace {

struct Script {
    int exitCode = -1;
    std::string connect = "both";
    bool intruder = false;
    int width = 4, height = 2, frames = 0, videoTail = 0, audioBytes = 0;
    bool hold = false;
    float rate = 25.0f;
    std::vector<std::int64_t> falseRestarts;
};

bool readScript(const std::string& path, Script& script) {
    std::ifstream in(path);
    if (!in) return false;
    std::string key;
    while (in >> key) {
        if (key == "exit")
            in >> script.exitCode;
        else if (key == "connect")
            in >> script.connect;
        else if (key == "intruder")
            script.intruder = true;
        else if (key == "frame")
            in >> script.width >> script.height;
        else if (key == "frames")
            in >> script.frames;
        else if (key == "videotail")
            in >> script.videoTail;
        else if (key == "audio")
            in >> script.audioBytes;
        else if (key == "hold")
            script.hold = true;
        else if (key == "rate")
            in >> script.rate;
        else if (key == "false")
            for (std::int64_t timestamp; in.peek() != '\n' && in >> timestamp;)
                script.falseRestarts.push_back(timestamp);
    }
    return true;
}

void runIntruder(const std::string& pipeName) {
    pid_t child = fork();
    if (child == 0) {
        platform::UniqueFd pipe = platform::connectNamedPipe(pipeName, 4096);
        if (pipe) platform::writeAll(pipe.get(), "INTRUDER", 8);
        _exit(0);
    }
    if (child > 0) waitpid(child, nullptr, 0);
}

std::vector<std::uint8_t> videoBytes(const Script& script, int wholeSeconds) {
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < script.frames; ++k)
        for (int y = 0; y < script.height; ++y)
            for (int x = 0; x < script.width; ++x)
                bytes.insert(bytes.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                           static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(wholeSeconds)});
    bytes.resize(bytes.size() + static_cast<std::size_t>(script.videoTail), 0xEE);
    return bytes;
}

// Writes the frames into the ring's slots in turn, rows padded as the ring has them, with a
// note each from position `first` on; waits for a slot to come back before filling it again.
bool writeToRing(const Script& script, const std::vector<std::uint8_t>& frames, platform::NativeHandle video,
                 platform::SharedMemory& ring, int slots, std::int64_t first) {
    const reel::contract::FrameLayout packed = reel::contract::pipeFrameLayout(script.width, script.height);
    const reel::contract::FrameLayout inSlot = reel::contract::ringFrameLayout(script.width, script.height);
    for (const std::int64_t timestamp : script.falseRestarts) {
        reel::contract::FrameNote note;
        note.position = timestamp;
        note.kind = reel::contract::NoteKind::FalseRestart;
        if (platform::writeAll(video, &note, sizeof note).status != platform::Status::Ok) return false;
    }
    std::int64_t given = 0;
    for (int k = 0; k < script.frames; ++k) {
        while (k - given >= slots) {
            std::uint8_t back[64];
            const platform::IoResult got = platform::readSome(video, back, sizeof back);
            if (got.status != platform::Status::Ok) return false;
            given += static_cast<std::int64_t>(got.bytes);
        }
        reel::contract::FrameNote note;
        note.position = first + k;
        note.slot = static_cast<std::uint32_t>(k % slots);
        const std::size_t height = static_cast<std::size_t>(script.height);
        for (std::size_t y = 0; y < height; ++y)
            std::copy_n(&frames[static_cast<std::size_t>(k) * packed.bytes() + y * packed.stride], packed.rowBytes(),
                        ring.data() + inSlot.slotOffset(note.slot) + y * inSlot.stride);
        if (platform::writeAll(video, &note, sizeof note).status != platform::Status::Ok) return false;
    }
    return true;
}

std::vector<std::uint8_t> audioBytes(const Script& script, int wholeSeconds) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(script.audioBytes));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::uint16_t value = static_cast<std::uint16_t>(i / 2 + 1000 * static_cast<std::size_t>(wholeSeconds));
        bytes[i] = static_cast<std::uint8_t>(i % 2 ? value >> 8 : value & 0xFF);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    std::string file, pipes;
    double startTime = 0;
    int slots = 0;
    std::vector<std::int64_t> positions;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "-r") file = argv[i + 1];
        if (option == "-t") startTime = std::atof(argv[i + 1]);
        if (option == "-p") pipes = argv[i + 1];
        if (option == "-m") slots = std::atoi(argv[i + 1]);
        if (option == "-f") positions = reel::contract::parseTimestamps(argv[i + 1]);
    }
    std::ostringstream arguments;
    for (int i = 0; i < argc; ++i) arguments << argv[i] << '\n';
    std::ofstream(file + ".argv") << arguments.str();

    Script script;
    if (!readScript(file, script)) return 255;
    if (script.exitCode >= 0) return script.exitCode;
    std::string videoName = pipes.substr(0, pipes.find(','));
    std::string audioName = pipes.substr(pipes.find(',') + 1);
    if (script.intruder) runIntruder(videoName);

    platform::UniqueFd video, audio;
    if (script.connect != "none") video = platform::connectNamedPipe(videoName, 1 << 20);
    if (script.connect == "both") audio = platform::connectNamedPipe(audioName, 1 << 20);
    if (script.connect != "both") return 255;

    int wholeSeconds = static_cast<int>(startTime);
    auto frames = videoBytes(script, wholeSeconds);
    auto samples = audioBytes(script, wholeSeconds);
    if (slots > 0) {
        auto ring = platform::SharedMemory::mapHandle(platform::SharedMemory::receiveHandle(video.get()));
        if (!ring) return 255;
        // The ring takes whole frames only; a tail the pipe would carry is left out.
        const std::int64_t first =
            positions.empty() ? reel::contract::positionAt(static_cast<double>(script.rate), startTime) : positions[0];
        writeToRing(script, frames, video.get(), *ring, slots, first);
    } else {
        platform::writeAll(video.get(), frames.data(), frames.size());
    }
    platform::writeAll(audio.get(), samples.data(), samples.size());
    if (script.hold) pause();
    return 0;
}
