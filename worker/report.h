#pragma once
// The properties report of report mode: key=value lines, each ending with CR LF.
//
//   type=<container>        only with a video decoder, when the demuxer names its format
//   videoCodec=<name>       then videoFrameRate, videoWidth, videoHeight,
//                           videoAspectRatioX, videoAspectRatioY and duration;
//                           or "videoCodec=" alone when there is no video
//   audioCodec=<name>       then audioSampleRate, audioChannelCount (2),
//                           audioBitsPerSample (16), and duration only without video;
//                           or "audioCodec=" alone when there is no audio
//
// Codec names are FFmpeg's names of the codecs ("h264", "mp3"), as ffprobe gives them.
// Real numbers have six decimals.

#include <string>

#include "worker/worker_state.h"

namespace reeldeck {

// The report of a set-up that succeeded (openMedia).
std::string formatReport(const WorkerState& state);

}  // namespace reeldeck
