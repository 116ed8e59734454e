#include "worker/output_properties.h"

#include <cmath>

#include "contract/worker_contract.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace reeldeck {

namespace {

constexpr double kDefaultFrameRate = 25.0;

bool isUsableRate(double rate) { return std::isfinite(rate) && rate > 0.0; }

// Frames per second of a rational; NaN when it is not a positive rate.
double rateOf(AVRational rate) { return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : NAN; }

}  // namespace

double streamSeconds(int64_t streamDuration, AVRational streamTimeBase) {
    const double timeBase = rateOf(streamTimeBase);
    if (streamDuration != AV_NOPTS_VALUE && streamDuration > 0 && isUsableRate(timeBase)) {
        return static_cast<double>(streamDuration) * timeBase;
    }
    return 0.0;
}

double durationSeconds(int64_t containerDuration, int64_t streamDuration, AVRational streamTimeBase) {
    if (containerDuration != AV_NOPTS_VALUE && containerDuration >= 0) {
        return static_cast<double>(containerDuration) / AV_TIME_BASE;
    }
    return streamSeconds(streamDuration, streamTimeBase);
}

FrameRateChoice chooseFrameRate(const FrameRateFacts& facts) {
    const bool counted = facts.frameCount > 5 && facts.duration > 0.0;
    const double candidate =
        counted ? static_cast<double>(facts.frameCount) / facts.duration : rateOf(facts.realBaseRate);
    // Where the decoder knows no frame rate, FFmpeg hands back the stream's time base as the
    // codec's: that is no tick of the decoder's.
    const bool decoderTicks = av_cmp_q(facts.codecTimeBase, facts.streamTimeBase) != 0;
    const double tickRate = decoderTicks ? rateOf(av_inv_q(facts.codecTimeBase)) : NAN;
    const double declaredRate = rateOf(facts.realBaseRate);
    FrameRateChoice choice;
    // A comparison with NaN is false, so a missing rate never wins.
    // Only a count says that the pictures come at the stream's own rate.
    if (std::fabs(tickRate - candidate) < 1.0) {
        choice = {tickRate, true, counted};
    } else if (std::fabs(declaredRate - candidate) < 1.0) {
        choice = {declaredRate, false, counted};
    } else {
        choice = {candidate, false, false};
    }
    if (!isUsableRate(choice.rate)) {
        const double average = rateOf(facts.averageRate);
        choice = {isUsableRate(average) ? average : kDefaultFrameRate, false, false};
    }
    return choice;
}

PictureShape turnedShape(const PictureShape& shape, bool swapSides) {
    if (!swapSides) return shape;
    return {shape.height, shape.width, {shape.sampleAspect.den, shape.sampleAspect.num}};
}

FrameSize limitFrameSize(int width, int height) {
    // 64-bit products: the same results as 32-bit ones wherever those do not overflow.
    constexpr int64_t kMaxWidth = reel::contract::kMaxFrameWidth;
    constexpr int64_t kMaxHeight = reel::contract::kMaxFrameHeight;
    FrameSize size{width, height};
    if (size.width > kMaxWidth) {
        size.width = static_cast<int>(kMaxWidth);
        size.height = static_cast<int>(kMaxWidth * height / width);
    }
    if (size.height > kMaxHeight) {
        size.height = static_cast<int>(kMaxHeight);
        size.width = static_cast<int>(kMaxHeight * width / height);
    }
    return size;
}

AspectRatio displayAspectRatio(int width, int height, AVRational sampleAspect) {
    AspectRatio aspect;
    if (width <= 0 || height <= 0 || sampleAspect.num <= 0 || sampleAspect.den <= 0) return aspect;
    av_reduce(&aspect.x, &aspect.y, int64_t{width} * sampleAspect.num, int64_t{height} * sampleAspect.den, 1048576);
    return aspect;
}

int outputSampleRateFor(int decoderRate) { return decoderRate == 11024 ? 11025 : decoderRate; }

}  // namespace reeldeck
