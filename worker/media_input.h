#pragma once
// The media file under one demuxer: opened by its path before the worker is confined, then
// read by FFmpeg through a reader of its own. A demuxer on it cannot open any other file or
// URL (playlists, references to other files).

#include <memory>
#include <optional>
#include <string>

#include "platform/input_file.h"
#include "worker/ffmpeg_handles.h"

namespace reeldeck {

class MediaInput {
public:
    // Fails when the file cannot be opened for reading.
    static std::optional<MediaInput> open(const std::string& path);

    // Opens a demuxer on the file, read from its start; `path` names it to FFmpeg, whose guess
    // of the format looks at the extension too. On failure, null. A demuxer opened before on
    // this input must not be read any more: both read through the one reader.
    FormatContextPtr openDemuxer(const std::string& path);

private:
    MediaInput(std::unique_ptr<platform::InputFile> file, IoContextPtr reader)
        : file_(std::move(file)), reader_(std::move(reader)) {}
    std::unique_ptr<platform::InputFile> file_;  // where FFmpeg's reader points: it must not move
    IoContextPtr reader_;
};

}  // namespace reeldeck
