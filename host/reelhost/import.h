#pragma once
// One media file opened through a running reelport: the session, the source, the stream
// list with each stream's format, and one reader per stream. Every failure of reelport or of
// the file becomes a Failure with its exit code and a message that names the file.
//
// Ownership: an Import owns its HostSession; destroying it releases the source and ends
// reelport. Frame and chunk bytes point into the shared block and stay valid until the next
// read of the same kind. One thread uses an Import.

#include <memory>
#include <string>
#include <vector>

#include "host/host_session.h"
#include "host/reelhost/exit_codes.h"
#include "host/reelhost/image.h"

namespace reel {
namespace tool {

struct StreamDescription {
    int index = 0;
    std::int32_t type = 0;  // StreamTypeVideo or StreamTypeAudio
    VideoFormat video;      // valid for a video stream
    AudioFormat audio;      // valid for an audio stream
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

// Refuses a path that is missing, not a regular file or not readable (kExitFileUnreadable).
bool checkReadableFile(const std::string& path, Failure& failure);

// The message for a call that reelport did not answer as it should, for `what` ("ReadVideo").
Failure serverFailure(const host::Reply& reply, const std::string& what, int timeoutMs);

class Import {
public:
    // Checks the file, starts reelport, opens the file, lists its streams and makes a reader
    // and reads the format of each. Null on failure, described in `failure`.
    static std::unique_ptr<Import> open(const std::string& path, const host::SessionOptions& session, Failure& failure);

    const std::string& path() const { return path_; }
    double duration() const { return duration_; }  // seconds, as reelport reports it
    const std::vector<StreamDescription>& streams() const { return streams_; }
    // The first stream of each kind; null when the file has none.
    const StreamDescription* video() const;
    const StreamDescription* audio() const;

    // The next frame or chunk of the first stream of that kind. Failed also when the size
    // of what came does not match the format.
    ReadResult readVideo(Frame& frame, Failure& failure);
    ReadResult readAudio(Chunk& chunk, Failure& failure);
    // Moves both streams to `seconds`; a reader that had reached its end is made anew.
    bool seek(double seconds, Failure& failure);

private:
    Import(std::string path, std::unique_ptr<host::HostSession> session, int timeoutMs)
        : path_(std::move(path)), session_(std::move(session)), timeoutMs_(timeoutMs) {}
    bool describe(Failure& failure);
    bool renewReader(int index, Failure& failure);
    // What a read reply means; notes the end of the stream in `atEnd`.
    ReadResult readOutcome(const host::Reply& reply, std::int32_t readStatus, const char* what, bool& atEnd,
                           Failure& failure) const;

    std::string path_;
    std::unique_ptr<host::HostSession> session_;
    int timeoutMs_;
    double duration_ = 0.0;
    std::vector<StreamDescription> streams_;
    bool videoAtEnd_ = false;
    bool audioAtEnd_ = false;
};

}  // namespace tool
}  // namespace reel
