/*
 * Formats a probe record into one line with a fixed layout, which the tests compare as a whole
 * string.
 */
#include "record_text.h"

#include <cstdio>

namespace probetest {

std::string recordText(const reel::VideoProperties& p) {
    char text[1024];
    // snprintf cuts the line at 1023 characters instead of writing past the buffer. %f rounds to
    // six decimals, so smaller differences in frame rate or duration do not show.
    std::snprintf(text, sizeof text,
                  "type='%s' video='%s' %f fps %dx%d of %dx%d crop %d,%d,%d,%d aspect %d:%d duration %f "
                  "audio='%s' %d Hz %d ch %d bit reserved %d",
                  p.type, p.videoFormat, static_cast<double>(p.videoFrameRate), p.videoWidth, p.videoHeight,
                  p.videoWidthNative, p.videoHeightNative, p.videoCropLeft, p.videoCropTop, p.videoCropRight,
                  p.videoCropBottom, p.videoAspectRatioX, p.videoAspectRatioY, static_cast<double>(p.duration),
                  p.audioFormat, p.audioSampleRate, p.audioChannelCount, p.audioBitsPerSample, p.reserved);
    return text;
}

}  // namespace probetest
