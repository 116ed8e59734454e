#pragma once
// What a probe learned about one media file, corrected: the record that the media source,
// its readers and the probe mode read. Fixed-size, with fixed-capacity NUL-terminated
// text fields; a value longer than its field is cut. Plain data, owned by its holder.

#include <cstdint>

#include "protocol/records.h"

namespace reel {

struct VideoProperties {
    char path[4096];          // the file the probe was called with
    float duration;           // seconds
    char type[32];            // container format name; empty when unknown
    char videoFormat[256];    // video codec name; empty: no video
    float videoFrameRate;     // frames per second
    std::int32_t videoWidth;  // delivered picture size, after corrections
    std::int32_t videoHeight;
    std::int32_t videoAspectRatioX;  // display aspect ratio terms
    std::int32_t videoAspectRatioY;
    char audioFormat[256];         // audio codec name; empty: no audio
    std::int32_t audioSampleRate;  // sample frames per second
    std::int32_t audioChannelCount;
    std::int32_t audioBitsPerSample;
    std::int32_t reserved;          // always 0
    std::int32_t videoWidthNative;  // size of every frame in the worker's video pipe
    std::int32_t videoHeightNative;
    std::int32_t videoCropTop;  // rows/columns of a pipe frame around the delivered picture
    std::int32_t videoCropBottom;
    std::int32_t videoCropLeft;
    std::int32_t videoCropRight;
    // The video's colour facts (protocol/records.h tells their values), each text "unknown"
    // where the report does not give it.
    char videoColourMatrix[kColourTextSize];
    char videoColourRange[kColourTextSize];
    char videoColourPrimaries[kColourTextSize];
    char videoColourTransfer[kColourTextSize];
    std::int32_t videoColourBitDepth;  // 0 when unknown
    char videoColourConversion[kColourTextSize];
};

// Runs the worker (reeldeck beside the running program) on `path` and fills `properties`
// from its report, corrected; blocks until the worker has ended. Answers 1 when the worker
// ran and its output was read (the file may still hold nothing usable), 0 when it could not
// be run (no worker, a missing folder, a path of 4096 characters or longer); the record is
// then all zero.
int GetVideoProperties(const char* path, VideoProperties& properties);

}  // namespace reel
