#include <cstdio>

#include "host/reelhost/commands.h"
#include "platform/process.h"
#include "probe/video_properties.h"

namespace reel {
namespace tool {

namespace {

// reelport's probe mode answers 1 when the file can be imported and 0 when not.
constexpr int ProbeImportable = 1;
constexpr int ProbeNotImportable = 0;

void printProperties(const VideoProperties& p) {
    std::printf("container: %s\n", p.type);
    std::printf("duration: %.6f s\n", static_cast<double>(p.duration));
    if (p.videoFormat[0] != '\0')
        std::printf("video: %s, %dx%d, %.4f fps, aspect %d:%d (decoded %dx%d, crop left %d top %d right %d bottom %d)\n",
                    p.videoFormat, p.videoWidth, p.videoHeight, static_cast<double>(p.videoFrameRate),
                    p.videoAspectRatioX, p.videoAspectRatioY, p.videoWidthNative, p.videoHeightNative,
                    p.videoCropLeft, p.videoCropTop, p.videoCropRight, p.videoCropBottom);
    else
        std::printf("video: none\n");
    if (p.audioFormat[0] != '\0')
        std::printf("audio: %s, %d Hz, %d channels, %d bits per sample\n", p.audioFormat, p.audioSampleRate,
                    p.audioChannelCount, p.audioBitsPerSample);
    else
        std::printf("audio: none\n");
}

std::string describeEnd(const platform::ExitStatus& status) {
    if (status.exited) return "exited with code " + std::to_string(status.code);
    return "was killed by signal " + std::to_string(status.signal);
}

}  // namespace

int runProbe(const ToolOptions& options) {
    Failure failure;
    if (!checkReadableFile(options.file, failure)) return report(failure);
    ServerOptions server = serverOptionsFrom(options);
    std::string program = server.serverPath.empty() ? host::defaultServerPath() : server.serverPath;

    platform::SpawnRequest request;
    request.arguments = {program, "-i", options.file};
    auto child = platform::spawnProcess(request);
    if (!child) return report({ExitServerFailure, "cannot start " + program});
    auto status = child->waitForExit(server.timeoutMs);
    if (!status) {
        child->killAndReap();
        return report({ExitServerFailure, program + " -i did not end within " + secondsText(server.timeoutMs / 1000.0)});
    }
    if (!status->exited || (status->code != ProbeImportable && status->code != ProbeNotImportable))
        return report({ExitServerFailure, program + " -i " + describeEnd(*status)});
    bool importable = status->code == ProbeImportable;

    // The properties come from the same probe that reelport runs, done here once more.
    VideoProperties properties;
    if (!GetVideoProperties(options.file.c_str(), properties))
        return report({ExitServerFailure, "cannot run reeldeck beside reelhost to read the properties"});
    std::printf("file: %s\n", options.file.c_str());
    std::printf("importable: %s\n", importable ? "yes" : "no");
    printProperties(properties);
    std::fflush(stdout);
    if (!importable) return report({ExitNotImportable, options.file + " cannot be imported"});
    return ExitSuccess;
}

}  // namespace tool
}  // namespace reel
