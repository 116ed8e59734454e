/*
 * Writes chosen frames of a video as image files and prints their paths. The stream and the
 * interval are checked before the output folder is made, so a refused request leaves no folder
 * behind. A list of times then goes through one pass of the import; otherwise a loop works out
 * frame numbers from the start time and gets each through a FramePicker. Files are named after the
 * time stamped on the delivered frame, not the time asked for.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "contract/worker_contract.h"
#include "host/reelhost/bmp_writer.h"
#include "host/reelhost/commands.h"
#include "host/reelhost/frame_picker.h"
#include "host/reelhost/png_writer.h"
#include "host/reelhost/progress_bar.h"
#include "host/reelhost/time_text.h"

namespace reel {
namespace tool {

namespace {

bool makeFolder(const std::string& folder, Failure& failure) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // create_directories() reports no error for a folder that already exists, so the outcome is
    // judged by whether a folder is there now. The error may be empty when it is not, and the
    // message then gives no reason.
    if (!error && std::filesystem::is_directory(folder, error)) return true;
    failure = {kExitOutputFailure, "cannot make the folder " + folder + (error ? ": " + error.message() : "")};
    return false;
}

bool writeImage(const std::string& path, const ImageView& image, ImageFormat format, Failure& failure) {
    return format == ImageFormat::Png ? writePng(path, image, failure) : writeBmp(path, image, failure);
}

// The frames at the times of --at, read in one pass: each written once, its file listed once,
// in the order the times name them. A time past the end is reported and the others written.
int writeFramesAt(const ToolOptions& options, Import& import) {
    const char* extension = options.format == ImageFormat::Png ? ".png" : ".bmp";
    ProgressBar progress("frames", static_cast<double>(options.at.size()));
    std::vector<std::string> paths(options.at.size());  // each entry's image; empty: none
    Failure failure;
    Failure writeFailure;
    std::size_t delivered = 0;
    std::vector<Failure> entries;
    const bool done = import.readVideoAt(
        options.at,
        [&](const Frame& frame, const std::vector<std::size_t>& asked) {
            const std::string path = options.out + "/" + frameFileStem(frame.time) + extension;
            // After a failed write the rest is read, not written: the command fails anyway.
            if (writeFailure.code == kExitSuccess && !writeImage(path, frame.image, options.format, writeFailure))
                return;
            // Several times can fall on the same frame, which arrives once with the indexes of all
            // of them; each entry gets the same path.
            for (std::size_t entry : asked) paths[entry] = path;
            delivered += asked.size();
            progress.update(static_cast<double>(delivered));
        },
        entries, failure);
    progress.finish();
    // A failed read takes precedence over a failed write, and in both cases no path is listed.
    if (!done) return report(failure);
    if (writeFailure.code != kExitSuccess) return report(writeFailure);
    // Printed in the order of the options, not of reading: times 2, 1, 2 list the frame at 2 s,
    // then the one at 1 s.
    std::set<std::string> listed;
    for (const std::string& path : paths)
        if (!path.empty() && listed.insert(path).second) std::printf("%s\n", path.c_str());
    int exitCode = kExitSuccess;
    // Each entry's failure is reported, and the highest exit code among them becomes the
    // command's.
    for (const Failure& entry : entries)
        if (entry.code != kExitSuccess) exitCode = std::max(exitCode, report(entry));
    return exitCode;
}

}  // namespace

int runFrames(const ToolOptions& options) {
    Failure failure;
    auto import = Import::open(options.file, sessionOptionsFrom(options), failure);
    if (!import) return report(failure);
    const StreamDescription* video = requireVideo(*import, failure);
    if (!video) return report(failure);
    const double rate = video->video.frameRate;
    // The tolerance lets an interval of exactly one frame pass when its product with the rate
    // rounds to just under 1.
    if (options.every && *options.every * rate < 1.0 - 1e-9)
        return report({kExitUsage, "--every " + secondsText(*options.every) + " is shorter than one frame (" +
                                       secondsText(1.0 / rate) + ")"});
    if (!makeFolder(options.out, failure)) return report(failure);
    if (!options.at.empty()) return writeFramesAt(options, *import);

    const char* extension = options.format == ImageFormat::Png ? ".png" : ".bmp";
    const double step = options.every ? *options.every : 1.0 / rate;
    // Counts and frame numbers stay far below 2^53, so they are exact as doubles.
    const double expected =
        options.count ? static_cast<double>(*options.count) : (import->duration() - options.start) / step;
    ProgressBar progress("frames", expected);
    FramePicker picker(*import);
    const std::int64_t first = reel::contract::positionAt(rate, options.start);
    // Below every valid number, so that frame 0 is not skipped as already written.
    std::int64_t last = -1;  // the number of the frame written last
    long written = 0;
    // i counts the steps tried and written the files made; skipped steps do not use up the count.
    for (long i = 0; !options.count || written < *options.count; ++i) {
        std::int64_t number =
            options.every ? reel::contract::positionAt(rate, options.start + static_cast<double>(i) * *options.every)
                          : first + i;
        // A delivered frame may lie beyond the number asked for. At 10 frames per second from 1 s,
        // every 0.5 s, the numbers are 10, 15, 20, 25; if 15 delivers frame 21, then 20 is skipped
        // and 25 comes next, which keeps the output free of repeats.
        if (number <= last) continue;
        Frame frame;
        ReadResult result = picker.frame(number, frame, failure);
        if (result == ReadResult::Failed) return report(failure);
        if (result == ReadResult::End) break;
        // Taken from the frame's own time, since the picker may have gone past the requested
        // number.
        last = reel::contract::positionAt(rate, frame.time);
        std::string path = options.out + "/" + frameFileStem(frame.time) + extension;
        if (!writeImage(path, frame.image, options.format, failure)) return report(failure);
        std::printf("%s\n", path.c_str());
        progress.update(static_cast<double>(++written));
    }
    progress.finish();
    // Running out of frames is a failure only when none was written; fewer than the count asked
    // for still succeeds.
    if (written == 0) return report(nothingFrom(*import, options.start, "frames"));
    return kExitSuccess;
}

}  // namespace tool
}  // namespace reel
