// A host of reelport through the C++ host library (host/host_session.h), built with
// find_package(reelport): the same steps and the same report as example_c_api.c. The C++
// library speaks reelport's protocol as it is: stream commands carry the index, frames come
// bottom row first, and every call answers a Reply that says whether reelport answered.
//
// Exit code 0 when every step worked; 1 with a message otherwise.

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/host_session.h"

namespace {

using reel::host::HostSession;

unsigned long long byteSum(const std::uint8_t* bytes, std::size_t count) {
    unsigned long long sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    return sum;
}

bool failed(const char* step) {
    std::fprintf(stderr, "%s failed\n", step);
    return false;
}

bool readFrame(HostSession& session, int index) {
    reel::host::VideoReadReply frame = session.readVideo(index);
    if (!frame.delivered()) return failed("reading a frame");
    std::printf("frame %.3f s: %d bytes, sum %llu\n", frame.time, frame.size,
                byteSum(frame.data, static_cast<std::size_t>(frame.size)));
    return true;
}

// Reads `seconds` of sound, or what is left, chunk by chunk; sums the bytes it asked for.
bool readSound(HostSession& session, int index, int sampleRate, double seconds) {
    const long wanted = static_cast<long>(seconds * sampleRate + 0.5);
    long have = 0;
    unsigned long long sum = 0;
    double start = 0.0;
    while (have < wanted) {
        reel::host::AudioReadReply chunk = session.readAudio(index);
        if (!chunk.ok()) return failed("reading sound");
        if (!chunk.delivered()) break;  // the end
        if (have == 0) start = chunk.time;
        long take = std::min<long>(chunk.sampleFrames, wanted - have);
        sum += byteSum(chunk.data, static_cast<std::size_t>(take) * 4);
        have += take;
    }
    std::printf("sound %.3f s to %.3f s: %ld sample frames, sum %llu\n", start,
                start + static_cast<double>(have) / sampleRate, have, sum);
    return true;
}

bool run(HostSession& session, const std::string& path) {
    if (!session.openSource(path).ok()) return failed("opening");
    double duration = session.getSourceInfo().info.duration;
    reel::host::StreamTypesReply types = session.getStreamTypes();
    std::printf("duration: %.3f s\n", duration);
    int video = -1, audio = -1, sampleRate = 0;
    for (int index = 0; index < types.count; ++index) {
        if (!session.createStream(index).ok()) return failed("making a reader");
        if (types.types[static_cast<std::size_t>(index)] == reel::StreamTypeVideo) {
            reel::VideoFormat format = session.getVideoFormat(index).format;
            std::printf("video: %dx%d, %.3f frames/s\n", format.width, format.height, format.frameRate);
            video = index;
        } else {
            reel::AudioFormat format = session.getAudioFormat(index).format;
            std::printf("audio: %d Hz, %d channels\n", format.sampleRate, format.channels);
            audio = index;
            sampleRate = format.sampleRate;
        }
    }
    for (int i = 0; i < 3 && video >= 0; ++i)
        if (!readFrame(session, video)) return false;
    if (audio >= 0 && !readSound(session, audio, sampleRate, 0.2)) return false;
    if (!session.seek(duration / 2).ok()) return failed("seeking");
    if (video >= 0 && !readFrame(session, video)) return false;
    if (audio >= 0 && !readSound(session, audio, sampleRate, 0.1)) return false;
    return session.releaseSource().ok() || failed("closing");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MEDIA-FILE\n", argv[0]);
        return 1;
    }
    reel::host::SessionOptions options;
    options.serverPath = REELPORT_SERVER;  // from the CMake package: its bin/reelport
    std::string error;
    auto session = HostSession::start(options, &error);
    if (!session) {
        std::fprintf(stderr, "starting reelport: %s\n", error.c_str());
        return 1;
    }
    // The session's end quits reelport and removes the block and the semaphores.
    return run(*session, argv[1]) ? 0 : 1;
}
