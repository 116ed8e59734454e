#pragma once
// What the worker's set-up learns about its one file and hands to the chosen mode: the
// command line, the two demuxers (one per decode thread), the chosen streams, their open
// decoders and the derived output properties. Written by main before any decode thread
// starts and only read afterwards, except that each decode thread uses its own demuxer
// and decoder exclusively.

#include <optional>
#include <string>

#include "worker/command_line.h"
#include "worker/ffmpeg_handles.h"
#include "worker/media_input.h"
#include "worker/picture_turn.h"

namespace reeldeck {

// The command line's part (command_line.h) comes first.
struct WorkerState : CommandLine {
    // The file, opened once for each demuxer; declared first, so that it goes last.
    std::optional<MediaInput> videoInput;
    std::optional<MediaInput> audioInput;
    // Demuxers on the same file: the first for video, the second for audio.
    FormatContextPtr videoFormatContext;
    FormatContextPtr audioFormatContext;
    int videoStreamIndex = -1;  // in its own demuxer; -1 when the file has no such stream
    int audioStreamIndex = -1;
    AVStream* videoStream = nullptr;  // owned by its demuxer
    AVStream* audioStream = nullptr;

    // Open decoders; null when the stream is absent.
    CodecContextPtr videoCodecContext;
    CodecContextPtr audioCodecContext;
    const AVCodec* videoDecoder = nullptr;
    const AVCodec* audioDecoder = nullptr;

    double videoDuration = 0.0;  // seconds, from the video demuxer
    double audioDuration = 0.0;  // seconds, from the audio demuxer

    double outputFrameRate = 0.0;             // frames per second of the video pipe stream
    bool rateFromTimeBase = false;            // the rate came from the decoder's tick rate
    bool constantRate = false;                // the rate is the stream's own: each picture lasts one frame
    bool isH264 = false;                      // the video decoder is "h264" (stream mode)
    QuarterTurns turns = QuarterTurns::None;  // what shows the pictures upright
    int outputWidth = 0;                      // size of every frame in the video pipe, turned upright
    int outputHeight = 0;
    int outputSampleRate = 0;  // the decoder's rate, 11024 reported as 11025
};

}  // namespace reeldeck
