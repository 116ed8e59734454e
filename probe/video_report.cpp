#include "probe/video_report.h"

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace reel {

namespace {

// The text right after `key`, or null when the report lacks the key.
const char* valueAfter(const char* report, const char* key) {
    const char* at = std::strstr(report, key);
    return at ? at + std::strlen(key) : nullptr;
}

template <std::size_t Capacity>
void readText(const char* report, const char* key, char (&field)[Capacity]) {
    const char* value = valueAfter(report, key);
    if (!value) return;
    std::size_t length = std::strcspn(value, "\r\n");
    if (length > Capacity - 1) length = Capacity - 1;
    std::memcpy(field, value, length);
    field[length] = '\0';
}

void readInteger(const char* report, const char* key, std::int32_t& field) {
    const char* value = valueAfter(report, key);
    if (!value) return;
    // atoi leaves an out-of-range value undefined; strtol clamps it to the long range first.
    long number = std::strtol(value, nullptr, 10);
    if (number > INT_MAX) number = INT_MAX;
    if (number < INT_MIN) number = INT_MIN;
    field = static_cast<std::int32_t>(number);
}

void readFloat(const char* report, const char* key, float& field) {
    const char* value = valueAfter(report, key);
    if (!value) return;
    double number = std::strtod(value, nullptr);
    // Narrowing a double outside the float range is undefined: clamp it to the range.
    if (number > FLT_MAX) number = FLT_MAX;
    if (number < -FLT_MAX) number = -FLT_MAX;
    field = static_cast<float>(number);
}

}  // namespace

void ParseVideoReport(const char* report, VideoProperties& properties) {
    readFloat(report, "duration=", properties.duration);
    readText(report, "type=", properties.type);
    readText(report, "videoCodec=", properties.videoFormat);
    readFloat(report, "videoFrameRate=", properties.videoFrameRate);
    readInteger(report, "videoWidth=", properties.videoWidth);
    readInteger(report, "videoWidth=", properties.videoWidthNative);
    readInteger(report, "videoHeight=", properties.videoHeight);
    readInteger(report, "videoHeight=", properties.videoHeightNative);
    readInteger(report, "videoAspectRatioX=", properties.videoAspectRatioX);
    readInteger(report, "videoAspectRatioY=", properties.videoAspectRatioY);
    readText(report, "audioCodec=", properties.audioFormat);
    readInteger(report, "audioSampleRate=", properties.audioSampleRate);
    readInteger(report, "audioChannelCount=", properties.audioChannelCount);
    readInteger(report, "audioBitsPerSample=", properties.audioBitsPerSample);
}

}  // namespace reel
