// ffmsbench: the measurements of reelbench through FFMS2, the in-process library that indexes a
// file first and then reaches any frame by its number, as a yardstick for bench/run.sh:
//   ffmsbench index FILE INDEX                  indexes FILE into INDEX; prints index_ms
//   ffmsbench seek FILE INDEX W H SECONDS...    for each time: the index read and a source
//                                               made from it (cold), then the BGRA frame of
//                                               W x H at that time; prints mean_ms
//   ffmsbench decode FILE INDEX W H             every frame as W x H BGRA in order; prints fps
//   ffmsbench scrub FILE INDEX W H KIND:FRAME...
//                                               one warm source for all: each frame by its
//                                               number; prints the median time of each kind
//                                               and the total
//   ffmsbench frames FILE INDEX W H N...        one warm source (made before the clock starts):
//                                               the frames numbered N in ascending order; prints
//                                               the total ms

#include <ffms.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scrub_times.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Error {
    char text[1024] = {};
    FFMS_ErrorInfo info{FFMS_ERROR_SUCCESS, FFMS_ERROR_SUCCESS, sizeof text, text};
};

int fail(const std::string& what, const Error& error) {
    std::fprintf(stderr, "ffmsbench: %s: %s\n", what.c_str(), error.text);
    return 1;
}

struct Size {
    int width = 0;
    int height = 0;
};

// A video source made from the index, delivering BGRA of `size`.
FFMS_VideoSource* openSource(const std::string& file, FFMS_Index* index, Size size, Error& error) {
    const int track = FFMS_GetFirstTrackOfType(index, FFMS_TYPE_VIDEO, &error.info);
    if (track < 0) return nullptr;
    FFMS_VideoSource* source = FFMS_CreateVideoSource(file.c_str(), track, index, 0, FFMS_SEEK_NORMAL, &error.info);
    if (!source) return nullptr;
    const int formats[] = {FFMS_GetPixFmt("bgra"), -1};
    if (FFMS_SetOutputFormatV2(source, formats, size.width, size.height, FFMS_RESIZER_BICUBIC, &error.info) != 0) {
        FFMS_DestroyVideoSource(source);
        return nullptr;
    }
    return source;
}

int index(const std::string& file, const std::string& indexFile) {
    Error error;
    const auto start = Clock::now();
    FFMS_Indexer* indexer = FFMS_CreateIndexer(file.c_str(), &error.info);
    if (!indexer) return fail("cannot read " + file, error);
    FFMS_Index* made = FFMS_DoIndexing2(indexer, FFMS_IEH_ABORT, &error.info);
    if (!made) return fail("cannot index " + file, error);
    const double milliseconds = millisecondsSince(start);
    const int written = FFMS_WriteIndex(indexFile.c_str(), made, &error.info);
    FFMS_DestroyIndex(made);
    if (written != 0) return fail("cannot write " + indexFile, error);
    std::printf("index_ms=%.1f", milliseconds);
    return 0;
}

int seek(const std::string& file, const std::string& indexFile, Size size, const std::vector<double>& times) {
    double total = 0;
    for (double time : times) {
        Error error;
        const auto start = Clock::now();
        FFMS_Index* loaded = FFMS_ReadIndex(indexFile.c_str(), &error.info);
        if (!loaded) return fail("cannot read " + indexFile, error);
        FFMS_VideoSource* source = openSource(file, loaded, size, error);
        const FFMS_Frame* frame = source ? FFMS_GetFrameByTime(source, time, &error.info) : nullptr;
        total += millisecondsSince(start);
        if (source) FFMS_DestroyVideoSource(source);
        FFMS_DestroyIndex(loaded);
        if (!frame) return fail("no frame at " + std::to_string(time) + " s", error);
    }
    std::printf("seeks=%zu mean_ms=%.1f", times.size(), total / static_cast<double>(times.size()));
    return 0;
}

int decode(const std::string& file, const std::string& indexFile, Size size) {
    Error error;
    FFMS_Index* loaded = FFMS_ReadIndex(indexFile.c_str(), &error.info);
    if (!loaded) return fail("cannot read " + indexFile, error);
    const auto start = Clock::now();
    FFMS_VideoSource* source = openSource(file, loaded, size, error);
    if (!source) return fail("cannot open " + file, error);
    const int frames = FFMS_GetVideoProperties(source)->NumFrames;
    for (int n = 0; n < frames; ++n) {
        if (!FFMS_GetFrame(source, n, &error.info)) return fail("no frame " + std::to_string(n), error);
    }
    const double seconds = millisecondsSince(start) / 1000;
    FFMS_DestroyVideoSource(source);
    FFMS_DestroyIndex(loaded);
    std::printf("frames=%d seconds=%.3f fps=%.1f", frames, seconds, frames / seconds);
    return 0;
}

int scrub(const std::string& file, const std::string& indexFile, Size size,
          const std::vector<bench::ScrubRequest>& requests) {
    Error error;
    FFMS_Index* loaded = FFMS_ReadIndex(indexFile.c_str(), &error.info);
    if (!loaded) return fail("cannot read " + indexFile, error);
    FFMS_VideoSource* source = openSource(file, loaded, size, error);
    if (!source) return fail("cannot open " + file, error);
    bench::ScrubTimes times;
    for (const bench::ScrubRequest& request : requests) {
        const auto start = Clock::now();
        const bool got = FFMS_GetFrame(source, static_cast<int>(request.frame), &error.info) != nullptr;
        const double milliseconds = millisecondsSince(start);
        if (!got) return fail("no frame " + std::to_string(request.frame), error);
        times.add(request.kind, milliseconds);
    }
    FFMS_DestroyVideoSource(source);
    FFMS_DestroyIndex(loaded);
    times.print();
    return 0;
}

int frames(const std::string& file, const std::string& indexFile, Size size, std::vector<long> numbers) {
    Error error;
    FFMS_Index* loaded = FFMS_ReadIndex(indexFile.c_str(), &error.info);
    if (!loaded) return fail("cannot read " + indexFile, error);
    FFMS_VideoSource* source = openSource(file, loaded, size, error);
    if (!source) return fail("cannot open " + file, error);
    std::sort(numbers.begin(), numbers.end());
    const auto start = Clock::now();
    for (long number : numbers)
        if (!FFMS_GetFrame(source, static_cast<int>(number), &error.info))
            return fail("no frame " + std::to_string(number), error);
    const double milliseconds = millisecondsSince(start);
    FFMS_DestroyVideoSource(source);
    FFMS_DestroyIndex(loaded);
    std::printf("frames=%zu sorted_ms=%.1f", numbers.size(), milliseconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    FFMS_Init(0, 0);
    FFMS_SetLogLevel(-8);  // quiet
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 3 && arguments[0] == "index") return index(arguments[1], arguments[2]);
    if (arguments.size() >= 5) {
        const Size size{std::atoi(arguments[3].c_str()), std::atoi(arguments[4].c_str())};
        if (arguments.size() == 5 && arguments[0] == "decode") return decode(arguments[1], arguments[2], size);
        if (arguments.size() >= 6 && arguments[0] == "scrub")
            return scrub(arguments[1], arguments[2], size,
                         bench::scrubRequests(arguments.begin() + 5, arguments.end()));
        if (arguments.size() >= 6 && arguments[0] == "frames") {
            std::vector<long> numbers;
            for (std::size_t i = 5; i < arguments.size(); ++i) numbers.push_back(std::atol(arguments[i].c_str()));
            return frames(arguments[1], arguments[2], size, numbers);
        }
        if (arguments.size() >= 6 && arguments[0] == "seek") {
            std::vector<double> times;
            for (std::size_t i = 5; i < arguments.size(); ++i) times.push_back(std::atof(arguments[i].c_str()));
            return seek(arguments[1], arguments[2], size, times);
        }
    }
    std::fprintf(stderr,
                 "usage: ffmsbench index FILE INDEX | ffmsbench decode FILE INDEX W H | "
                 "ffmsbench seek FILE INDEX W H SECONDS... | ffmsbench scrub FILE INDEX W H KIND:FRAME... | "
                 "ffmsbench frames FILE INDEX W H N...\n");
    return 1;
}
