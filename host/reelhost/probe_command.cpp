/*
 * Asks reelport about a file twice. First a child process run with -i answers by its exit code;
 * then Import opens the file for the properties. The answer is printed before the import starts,
 * so it is out even if opening fails. A file judged not importable still goes through the import,
 * and if that fails, its failure decides the exit code instead of kExitNotImportable.
 */
#include <cstdio>

#include "host/reelhost/commands.h"
#include "platform/process.h"

namespace reel {
namespace tool {

namespace {

// reelport's probe mode answers 1 when the file can be imported and 0 when not.
constexpr int kProbeImportable = 1;
constexpr int kProbeNotImportable = 0;

// What reelport reports when it opens the file: its first stream of each kind.
void printProperties(const Import& import) {
    std::printf("duration: %.6f s\n", import.duration());
    std::printf("streams: %zu\n", import.streams().size());
    if (const StreamDescription* video = import.video()) {
        const VideoFormat& v = video->video;
        std::printf("video: %dx%d, %.4f fps, aspect %d:%d\n", v.width, v.height, v.frameRate, v.aspectX, v.aspectY);
    } else {
        // Also printed when the file has a video stream whose format is not valid, since video()
        // passes over it.
        std::printf("video: none\n");
    }
    if (const StreamDescription* audio = import.audio()) {
        const AudioFormat& a = audio->audio;
        std::printf("audio: %d Hz, %d channels, %d bits per sample\n", a.sampleRate, a.channels, a.bitsPerSample);
    } else {
        std::printf("audio: none\n");
    }
}

// `exited` decides which field counts: the code after a normal end, the signal otherwise.
std::string describeEnd(const platform::ExitStatus& status) {
    if (status.exited) return "exited with code " + std::to_string(status.code);
    return "was killed by signal " + std::to_string(status.signal);
}

}  // namespace

int runProbe(const ToolOptions& options) {
    Failure failure;
    // Checked before anything is started, so a bad path is reported as such and not as a failure
    // of reelport.
    if (!checkReadableFile(options.file, failure)) return report(failure);
    const host::SessionOptions session = sessionOptionsFrom(options);
    std::string program = session.serverPath.empty() ? host::defaultServerPath() : session.serverPath;

    platform::SpawnRequest request;
    request.arguments = {program, "-i", options.file};
    auto child = platform::spawnProcess(request);
    if (!child) return report({kExitServerFailure, "cannot start " + program});
    auto status = child->waitForExit(session.responseTimeoutMs);
    // No status came within the timeout. The child is killed and also reaped, so it stays behind
    // neither running nor as a zombie.
    if (!status) {
        child->killAndReap();
        // Dividing by 1000.0 keeps fractions: 1500 ms is passed on as 1.5 s.
        return report({kExitServerFailure,
                       program + " -i did not end within " + secondsText(session.responseTimeoutMs / 1000.0)});
    }
    // Only a normal end with 0 or 1 is an answer; a signal or another code is a server failure.
    if (!status->exited || (status->code != kProbeImportable && status->code != kProbeNotImportable))
        return report({kExitServerFailure, program + " -i " + describeEnd(*status)});
    bool importable = status->code == kProbeImportable;

    std::printf("file: %s\n", options.file.c_str());
    std::printf("importable: %s\n", importable ? "yes" : "no");
    // Standard output is usually held back in a buffer when it is not a terminal; flushing shows
    // the answer before the slower import.
    std::fflush(stdout);
    // The properties come through the block, from the same reelport, as a host sees them.
    auto import = Import::open(options.file, session, failure);
    if (!import) return report(failure);
    printProperties(*import);
    std::fflush(stdout);
    if (!importable) return report({kExitNotImportable, options.file + " cannot be imported"});
    return kExitSuccess;
}

}  // namespace tool
}  // namespace reel
