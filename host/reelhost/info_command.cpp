/*
 * Prints what opening a file revealed: its path, its duration, and a line for each stream with a
 * second one for the colour of a video stream. No frame or chunk is read; the stream values are
 * those Import::open stored. A failure to open is the one error it reports.
 */
#include <cstdio>
#include <string>

#include "host/reelhost/commands.h"

namespace reel {
namespace tool {

namespace {

// Zero and negative depths count as not known: 10 gives "10 bits", 0 gives "unknown bits".
std::string bitDepthText(int bits) { return bits > 0 ? std::to_string(bits) + " bits" : "unknown bits"; }

}  // namespace

int runInfo(const ToolOptions& options) {
    Failure failure;
    auto import = Import::open(options.file, sessionOptionsFrom(options), failure);
    if (!import) return report(failure);
    std::printf("file: %s\n", import->path().c_str());
    std::printf("duration: %.6f s\n", import->duration());
    std::printf("streams: %zu\n", import->streams().size());
    // Streams without a reader are listed too, though no format was fetched for them.
    for (const StreamDescription& stream : import->streams()) {
        if (stream.type == StreamTypeVideo) {
            const VideoFormat& v = stream.video;
            std::printf("stream %d: video, %dx%d, %.3f fps (%.6f s per frame), aspect %d:%d, %d bits per pixel\n",
                        stream.index, v.width, v.height, v.frameRate, v.frameDuration, v.aspectX, v.aspectY,
                        v.bitsPerPixel);
            const VideoColour& c = stream.colour;
            // The string made by bitDepthText() lives until the printf call is over, so its
            // c_str() is valid there.
            std::printf("stream %d colour: %s matrix, %s range, %s primaries, %s transfer, %s -> %s\n", stream.index,
                        c.matrix, c.range, c.primaries, c.transfer, bitDepthText(c.bitDepth).c_str(), c.conversion);
        } else if (stream.type == StreamTypeAudio) {
            const AudioFormat& a = stream.audio;
            std::printf("stream %d: audio, %d Hz, %d channels, %d bits per sample\n", stream.index, a.sampleRate,
                        a.channels, a.bitsPerSample);
        } else {
            // video() and audio() pass over a stream of another type, but the listing still shows
            // its number.
            std::printf("stream %d: unknown type %d\n", stream.index, stream.type);
        }
    }
    return kExitSuccess;
}

}  // namespace tool
}  // namespace reel
