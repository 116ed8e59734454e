/*
 * Turns the report text into record fields, one independent key lookup per field, so the order of
 * the report's lines does not matter. A lookup that finds nothing leaves its field alone, which is
 * why the caller clears the record first; the colour fields are instead reset here. The path and
 * the crop fields are not touched.
 */
#include "probe/video_report.h"

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "contract/worker_contract.h"

namespace reel {

namespace {

namespace key = contract::key;

template <std::size_t Capacity>
void readText(const char* report, const char* keyName, char (&field)[Capacity]) {
    const char* value = contract::reportValue(report, keyName);
    if (!value) return;
    // The value is not terminated at its own end but runs on into the rest of the report, so the
    // line end marks where it stops.
    std::size_t length = std::strcspn(value, "\r\n");
    // Keeps one byte for the terminator: in a 32-byte field, a 40-character value keeps its first
    // 31.
    if (length > Capacity - 1) length = Capacity - 1;
    std::memcpy(field, value, length);
    field[length] = '\0';
}

void readInteger(const char* report, const char* keyName, std::int32_t& field) {
    const char* value = contract::reportValue(report, keyName);
    if (!value) return;
    // atoi leaves an out-of-range value undefined; strtol clamps it to the long range first.
    long number = std::strtol(value, nullptr, 10);
    // With a 64-bit long, 3000000000 would not fit the field and is stored as 2147483647.
    if (number > INT_MAX) number = INT_MAX;
    if (number < INT_MIN) number = INT_MIN;
    field = static_cast<std::int32_t>(number);
}

void readFloat(const char* report, const char* keyName, float& field) {
    const char* value = contract::reportValue(report, keyName);
    if (!value) return;
    double number = std::strtod(value, nullptr);
    // Narrowing a double outside the float range is undefined: clamp it to the range.
    if (number > FLT_MAX) number = FLT_MAX;
    // A value such as -1e60 is stored as the lowest finite float.
    if (number < -FLT_MAX) number = -FLT_MAX;
    field = static_cast<float>(number);
}

// A colour fact, "unknown" when the report does not give it or gives it empty.
template <std::size_t Capacity>
void readColourText(const char* report, const char* keyName, char (&field)[Capacity]) {
    // Emptied first, so a missing key and an empty value look the same to the test below, and no
    // text from an earlier use of the record survives.
    field[0] = '\0';
    readText(report, keyName, field);
    if (field[0] == '\0') std::strcpy(field, kUnknownColour);
}

}  // namespace

void ParseVideoReport(const char* report, VideoProperties& properties) {
    readFloat(report, key::kDuration, properties.duration);
    readText(report, key::kType, properties.type);
    readText(report, key::kVideoCodec, properties.videoFormat);
    readFloat(report, key::kVideoFrameRate, properties.videoFrameRate);
    readInteger(report, key::kVideoWidth, properties.videoWidth);
    // The same key is read twice on purpose: a later correction may shrink the delivered width,
    // while the native width keeps the pipe's frame size from which the crop is worked out.
    readInteger(report, key::kVideoWidth, properties.videoWidthNative);
    readInteger(report, key::kVideoHeight, properties.videoHeight);
    readInteger(report, key::kVideoHeight, properties.videoHeightNative);
    readInteger(report, key::kVideoAspectRatioX, properties.videoAspectRatioX);
    readInteger(report, key::kVideoAspectRatioY, properties.videoAspectRatioY);
    readText(report, key::kAudioCodec, properties.audioFormat);
    readInteger(report, key::kAudioSampleRate, properties.audioSampleRate);
    readInteger(report, key::kAudioChannelCount, properties.audioChannelCount);
    readInteger(report, key::kAudioBitsPerSample, properties.audioBitsPerSample);
    // Reset because the reader leaves the field alone when the key is missing.
    properties.videoColourBitDepth = 0;
    readInteger(report, key::kVideoColourBitDepth, properties.videoColourBitDepth);
    readColourText(report, key::kVideoColourMatrix, properties.videoColourMatrix);
    readColourText(report, key::kVideoColourRange, properties.videoColourRange);
    readColourText(report, key::kVideoColourPrimaries, properties.videoColourPrimaries);
    readColourText(report, key::kVideoColourTransfer, properties.videoColourTransfer);
    readColourText(report, key::kVideoColourConversion, properties.videoColourConversion);
}

}  // namespace reel
