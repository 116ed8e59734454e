/*
 * Writes a file's audio, from the start time on and for the wanted duration, to a WAV file. Chunks
 * come from the import one at a time, are cut to length where needed and go to the writer, whose
 * own count of sample frames ends the loop and drives the progress bar. The seek has to come
 * before the first read, and the success line is printed only once the writer has finished.
 */
#include <cmath>
#include <cstdio>
#include <limits>

#include "host/reelhost/commands.h"
#include "host/reelhost/progress_bar.h"
#include "host/reelhost/wav_writer.h"

namespace reel {
namespace tool {

int runAudio(const ToolOptions& options) {
    Failure failure;
    auto import = Import::open(options.file, sessionOptionsFrom(options), failure);
    if (!import) return report(failure);
    const StreamDescription* audio = import->audio();
    if (!audio) return report({kExitNotImportable, import->path() + " has no audio"});
    const AudioFormat& format = audio->audio;
    if (options.start > 0 && !import->seek(options.start, failure)) return report(failure);

    auto wav = WavWriter::create(options.out, format.sampleRate, format.channels, format.bitsPerSample, failure);
    if (!wav) return report(failure);
    // The limit in whole sample frames, rounded to the nearest: 1.5 s at 44100 Hz gives 66150.
    // Without a duration it is the largest 64-bit value, so the end of the stream stops the loop.
    const std::uint64_t wanted =
        options.duration ? static_cast<std::uint64_t>(std::floor(*options.duration * format.sampleRate + 0.5))
                         : std::numeric_limits<std::uint64_t>::max();
    ProgressBar progress("audio", options.duration ? *options.duration : import->duration() - options.start);
    while (wav->sampleFrames() < wanted) {
        Chunk chunk;
        ReadResult result = import->readAudio(chunk, failure);
        if (result == ReadResult::Failed) return report(failure);
        if (result == ReadResult::End) break;
        // Keeps the file from running past the limit: with 66150 wanted and 65536 written, a chunk
        // of 1024 gives only 614.
        std::uint64_t take =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(chunk.sampleFrames), wanted - wav->sampleFrames());
        if (!wav->append(chunk.data, take * wav->frameBytes(), failure)) return report(failure);
        progress.update(static_cast<double>(wav->sampleFrames()) / format.sampleRate);
    }
    progress.finish();
    if (wav->sampleFrames() == 0) return report(nothingFrom(*import, options.start, "audio"));
    const std::uint64_t frames = wav->sampleFrames();
    if (!wav->finish(failure)) return report(failure);
    std::printf("%s: %s of %d Hz, %d channels, %d-bit PCM (%llu sample frames)\n", options.out.c_str(),
                secondsText(static_cast<double>(frames) / format.sampleRate).c_str(), format.sampleRate,
                format.channels, format.bitsPerSample, static_cast<unsigned long long>(frames));
    return kExitSuccess;
}

}  // namespace tool
}  // namespace reel
