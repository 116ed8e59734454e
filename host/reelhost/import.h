#pragma once
// One media file opened through a running reelport with the host library's file client, a
// reader made for each stream, and the first stream of each kind picked out. Every failure of
// reelport or of the file becomes a Failure with its exit code and a message.
//
// Ownership: an Import owns its FileClient; destroying it ends reelport. Frame and chunk bytes point into the shared
// block and stay valid until the next read of the same kind. One thread uses an Import.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/file_client.h"
#include "host/reelhost/exit_codes.h"
#include "host/reelhost/image.h"

namespace reel {
namespace tool {

struct StreamDescription {
    int index = 0;
    std::int32_t type = 0;  // StreamTypeVideo or StreamTypeAudio
    VideoFormat video;      // valid for a video stream that has a reader
    VideoColour colour;     // of a video stream that has a reader
    AudioFormat audio;      // valid for an audio stream that has a reader
};

struct Frame {
    ImageView image;  // bottom-up BGRA, the size of the video format
    double time = 0.0;
};

struct Chunk {
    const std::uint8_t* data = nullptr;
    int size = 0;  // bytes: sampleFrames whole sample frames
    int sampleFrames = 0;
    double time = 0.0;
};

enum class ReadResult { Delivered, End, Failed };

// Receives a frame of a batch and the entries (indexes into the batch's times, ascending) that
// asked for it; the frame's bytes are valid during the call only.
using FrameSink = std::function<void(const Frame& frame, const std::vector<std::size_t>& entries)>;

// Refuses a path that is missing, not a regular file or not readable (kExitFileUnreadable).
bool checkReadableFile(const std::string& path, Failure& failure);

class Import {
public:
    // Checks the file, starts reelport, opens the file, lists its streams and makes a reader
    // and reads the format of each, and of a video stream its colour facts. Null on failure, described in `failure`.
    static std::unique_ptr<Import> open(const std::string& path, const host::SessionOptions& session, Failure& failure);

    const std::string& path() const { return path_; }
    double duration() const { return client_->duration(); }  // seconds, as reelport reports it
    const std::vector<StreamDescription>& streams() const { return streams_; }
    // The first stream of each kind; null when the file has none.
    const StreamDescription* video() const;
    const StreamDescription* audio() const;

    // The next frame or chunk of the first stream of that kind. Failed also when the size
    // of what came does not match the format.
    ReadResult readVideo(Frame& frame, Failure& failure);
    ReadResult readAudio(Chunk& chunk, Failure& failure);
    // Moves both streams to `seconds`.
    bool seek(double seconds, Failure& failure);
    // The frames of the first video stream at `times` in one pass (FileClient::readVideoAt):
    // `deliver` gets each frame once, in time order. `entryFailures` gets one Failure per time,
    // with an empty message where the frame came (kExitUsage for a time past the end). False,
    // described in `failure`, when the batch could not be done.
    bool readVideoAt(const std::vector<double>& times, const FrameSink& deliver, std::vector<Failure>& entryFailures,
                     Failure& failure);

private:
    Import(std::string path, std::unique_ptr<host::FileClient> client)
        : path_(std::move(path)), client_(std::move(client)) {}
    bool describe(Failure& failure);

    std::string path_;
    std::unique_ptr<host::FileClient> client_;
    std::vector<StreamDescription> streams_;
};

}  // namespace tool
}  // namespace reel
