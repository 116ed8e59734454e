/*
 * Fills gaps in a parsed record in place, then judges whether the record describes an importable
 * file. The format-specific fixes run first, two of them reopening the media file through the
 * record's own path, and a general aspect fallback closes the sequence. The judgement opens
 * nothing: it reads the record alone, so it must follow the fixes.
 */
#include "probe/property_corrections.h"

#include <strings.h>

#include <cstring>
#include <string_view>

#include "platform/trace.h"
#include "probe/container_sniffers.h"

namespace reel {

namespace {

// A text field as far as its terminator, and never past its capacity.
template <std::size_t Capacity>
std::string_view textOf(const char (&field)[Capacity]) {
    return std::string_view(field, strnlen(field, Capacity));
}

void setAspect(VideoProperties& properties, std::int32_t x, std::int32_t y) {
    properties.videoAspectRatioX = x;
    properties.videoAspectRatioY = y;
}

bool aspectMissing(const VideoProperties& properties) {
    return properties.videoAspectRatioX == 0 || properties.videoAspectRatioY == 0;
}

void fixDvAspect(VideoProperties& properties) {
    if (textOf(properties.videoFormat) != "dvvideo" || !aspectMissing(properties)) return;
    // Only a definite 1 selects 16:9; both 0 and -1 (cannot tell) end as 4:3.
    int widescreen = DVIsWidescreen(properties.path);
    platform::trace("fixing avi dvvideo: %d\n", widescreen);
    if (widescreen == 1)
        setAspect(properties, 16, 9);
    else
        setAspect(properties, 4, 3);
}

// H.263 codes only a few frame sizes; the track header says which part of the coded frame
// is meant to be shown.
void fixQuickTimeH263Size(VideoProperties& properties) {
    if (textOf(properties.type).find("mov") == std::string_view::npos || textOf(properties.videoFormat) != "h263")
        return;
    std::int32_t trackWidth = 0, trackHeight = 0;
    if (!MOVGetTrackSize(properties.path, trackWidth, trackHeight)) return;
    // Both sides must shrink, or nothing changes: 176x144 with a 160x120 track gives right crop 16
    // and bottom crop 24, while a 176x120 track is ignored. A second run stops here because the
    // sizes are then equal.
    if (trackWidth >= properties.videoWidth || trackHeight >= properties.videoHeight) return;
    properties.videoWidth = trackWidth;
    properties.videoHeight = trackHeight;
    properties.videoCropRight = properties.videoWidthNative - trackWidth;
    properties.videoCropBottom = properties.videoHeightNative - trackHeight;
}

void fixAviAspect(VideoProperties& properties) {
    std::string_view codec = textOf(properties.videoFormat);
    bool fourByThreeCodec = codec == "mjpeg" || codec == "msmpeg4v2";
    if (textOf(properties.type) == "avi" && fourByThreeCodec && properties.videoAspectRatioX == 0)
        setAspect(properties, 4, 3);
}

}  // namespace

void FixVideoProperties(VideoProperties& properties) {
    fixDvAspect(properties);
    fixQuickTimeH263Size(properties);
    fixAviAspect(properties);
    // Must stay last: filling the terms earlier would make the 4:3 rules above skip their files.
    if (aspectMissing(properties)) setAspect(properties, 16, 9);
}

int IsVideoSupported(const VideoProperties& properties) {
    const bool avi = textOf(properties.type) == "avi";
    const std::string_view video = textOf(properties.videoFormat);
    const std::string_view audio = textOf(properties.audioFormat);
    // The length test keeps the three-character comparison inside the view.
    if (video.size() >= 3 && strncasecmp(video.data(), "wmv", 3) == 0) return 0;
    if (avi && (video == "rawvideo" || video == "cinepak" || video == "dvvideo")) return 0;
    if (audio == "qdm2") return 0;
    // One stream is enough, so an audio-only file passes if its sample rate is non-zero.
    if (video.empty() && audio.empty()) return 0;
    if (!video.empty() && (properties.videoWidth == 0 || properties.videoHeight == 0)) return 0;
    if (!audio.empty() && properties.audioSampleRate == 0) return 0;
    return 1;
}

}  // namespace reel
