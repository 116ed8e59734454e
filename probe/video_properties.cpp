/*
 * Carries one probe from a path to a finished record. The worker's printed report is captured
 * whole, parsed into the cleared record, corrected and then traced. The path has to be in the
 * record before the corrections, since they open the media file through it.
 */
#include "probe/video_properties.h"

#include <cstring>
#include <string>
#include <vector>

#include "contract/worker_contract.h"
#include "platform/process.h"
#include "platform/trace.h"
#include "probe/property_corrections.h"
#include "probe/video_report.h"
#include "probe/worker_capture.h"

namespace reel {

namespace {

// Runs after the corrections, so the trace shows the final values, unlike the raw report traced
// earlier. Each text is printed up to its terminator, which the zeroed record and the parser
// provide.
void traceSummary(const VideoProperties& p) {
    platform::trace("Video Properties:");
    platform::trace("   duration=%f", static_cast<double>(p.duration));
    platform::trace("   videoFormat='%s'", p.videoFormat);
    platform::trace("   videoFrameRate=%.04f", static_cast<double>(p.videoFrameRate));
    platform::trace("   videoWidth/Height=%dx%d", p.videoWidth, p.videoHeight);
    platform::trace("   videoWidth/HeightNative=%dx%d", p.videoWidthNative, p.videoHeightNative);
    platform::trace("   videoCropLeft/Top/Right/Bottom=%d,%d,%d,%d", p.videoCropLeft, p.videoCropTop, p.videoCropRight,
                    p.videoCropBottom);
    platform::trace("   videoAspectRatioX=%d", p.videoAspectRatioX);
    platform::trace("   videoAspectRatioY=%d", p.videoAspectRatioY);
    platform::trace("   videoColour=%s matrix, %s range, %s primaries, %s transfer, %d bits: %s", p.videoColourMatrix,
                    p.videoColourRange, p.videoColourPrimaries, p.videoColourTransfer, p.videoColourBitDepth,
                    p.videoColourConversion);
    platform::trace("   audioFormat='%s'", p.audioFormat);
    platform::trace("   audioSampleRate=%d", p.audioSampleRate);
    platform::trace("   audioChannelCount=%d", p.audioChannelCount);
    platform::trace("   audioBitsPerSample=%d", p.audioBitsPerSample);
}

}  // namespace

int GetVideoProperties(const char* path, VideoProperties& properties) {
    // Cleared before anything can fail, so an early return leaves zeros, and keys absent from the
    // report read as zero or empty.
    properties = VideoProperties{};
    std::vector<std::string> command = {WorkerProgram()};
    const std::vector<std::string> options = contract::reportOptions();
    command.insert(command.end(), options.begin(), options.end());
    // StartWorkerForFile refuses a path that does not fit `path`, so the copy below is whole.
    auto child = StartWorkerForFile(command, path);
    if (!child) return 0;
    // If the wait limit ends the worker, the text collected so far is still parsed and the call
    // still answers 1.
    const std::string report = ReadAllOutput(*child);

    std::strcpy(properties.path, path);
    platform::trace("GetVideoProperties:\n%s\n", report.c_str());
    ParseVideoReport(report.c_str(), properties);
    FixVideoProperties(properties);
    traceSummary(properties);
    return 1;
}

}  // namespace reel
