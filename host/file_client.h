#pragma once
// One media file imported through a running reelport: the rules a host follows on top of the
// commands, in one place for every host interface (reelhost, the C interface and, through
// it, the Python module).
//
// - A file is open only once OpenSource, GetSourceInfo and GetStreamTypes have all
//   succeeded. A file that fails on the way is not open, and reelport is asked to release it
//   when it still answers.
// - The streams are the leading video and audio streams that GetStreamTypes lists; a file
//   without any is not importable.
// - A reader is made on request (CreateStream, then the stream's format). A reader that has
//   not ended is kept as it is.
// - reelport keeps a reader at its end across a seek, so after a seek every reader at its
//   end is made anew. A reader may be at its end before any read has said so (an audio
//   reader that has delivered its last, short chunk), so a reader not known to have ended
//   is asked (VideoIsAtEnd, AudioIsAtEnd).
// - A read that answers "nothing more" is remembered: reads answer End until a seek, without
//   asking reelport.
// - A batch reads the frames of one video stream at many times in one pass (frame_batch.h):
//   each frame that a time names is read once, in ascending order, with a seek only where it
//   is not the next frame of the reader, and handed to every time that named it.
//
// Failures: every call that can fail answers a ClientResult, an error kind and a message in
// words that names the command or the file. Nothing throws but memory exhaustion.
//
// Processes: a client belongs to the process that started it (host_session.h); in a forked
// child every call answers OtherProcess and destroying the client leaves reelport alone.
//
// Ownership: the client owns its HostSession; destroying it ends reelport. Frame and chunk
// bytes point into the shared block and stay valid until the next read of the same kind. One
// thread uses a client at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host_session.h"

namespace reel {
namespace host {

enum class ClientError {
    None,
    Argument,       // a time that is not a finite number >= 0, a path reelport cannot take
    NoFile,         // the file is missing, not a regular file, or cannot be read
    NotImportable,  // reelport cannot open the file, or it holds no video or audio
    BadStream,      // no stream at that index, a stream of the other kind, no reader for it
    End,            // the stream has nothing more until a seek
    Closed,         // no file is open
    Server,         // reelport is not running, ended without answering, refused, or answered nonsense
    Timeout,        // no answer within the response time-out
    OtherProcess,   // the session belongs to another process: this one is a fork of it
};

struct ClientResult {
    ClientError error = ClientError::None;
    std::string message;  // empty on success

    bool ok() const { return error == ClientError::None; }
};

// A delivered frame: bottom-up BGRA rows of the format's width, in the block.
struct ImportedFrame {
    const std::uint8_t* data = nullptr;
    std::size_t bytes = 0;  // width x height x 4
    double time = 0.0;      // seconds
};

// A delivered chunk of 16-bit stereo sample frames, in the block.
struct ImportedChunk {
    const std::uint8_t* data = nullptr;
    std::size_t bytes = 0;  // sampleFrames x 4
    int sampleFrames = 0;
    double time = 0.0;  // of the first sample frame, seconds
};

// Receives a frame of a batch and the entries (indexes into the batch's times, ascending) that
// asked for it. The frame's bytes are valid during the call only.
using BatchFrameSink = std::function<void(const ImportedFrame& frame, const std::vector<std::size_t>& entries)>;

class FileClient {
public:
    // Starts reelport. Null on failure, described in `result` (Server).
    static std::unique_ptr<FileClient> start(const SessionOptions& options, ClientResult& result);

    // The checks a file passes before reelport is asked to open it: NoFile, or success.
    static ClientResult checkReadableFile(const std::string& path);

    // The bytes of one frame of `format` (width x height x 4, rows without gaps); of the
    // largest chunk of `format` (a tenth of a second of 16-bit stereo).
    static std::size_t frameBytes(const VideoFormat& format);
    static std::size_t chunkBytes(const AudioFormat& format);

    void setResponseTimeout(int milliseconds);
    int serverPid() const { return session_->serverPid(); }

    // Opens the file at `path`, closing any open file first, and lists its streams. No
    // reader exists yet.
    ClientResult open(const std::string& path);
    // Closes the open file, if any: its readers are gone.
    ClientResult close();

    double duration() const { return duration_; }  // seconds; 0 when no file is open
    int streamCount() const { return streamCount_; }
    // A file is open: Closed otherwise.
    ClientResult requireOpen() const;
    // The stream at `index` exists: Closed or BadStream otherwise.
    ClientResult requireStream(int index) const;
    // StreamTypeVideo or StreamTypeAudio; only for a stream requireStream accepts.
    std::int32_t streamType(int index) const { return stream(index).type; }
    // The stream at `index` exists, is of `type` and has a reader.
    ClientResult requireReader(int index, std::int32_t type) const;

    ClientResult createReader(int index);
    // The format of a stream that has a reader: valid, at most the block's frame size, and
    // for audio 16-bit stereo.
    ClientResult videoFormat(int index, VideoFormat& format) const;
    ClientResult audioFormat(int index, AudioFormat& format) const;
    // The colour facts of a video stream that has a reader, as reelport tells them.
    ClientResult videoColour(int index, VideoColour& colour);

    // The next frame or chunk of the stream at `index`, or End.
    ClientResult readVideo(int index, ImportedFrame& frame);
    ClientResult readAudio(int index, ImportedChunk& chunk);

    // Moves every reader to `seconds` (finite, >= 0); a reader at its end is made anew.
    ClientResult seek(double seconds);

    // A batch: the frame showing at each of `times` in the video stream at `index`, each the
    // frame (bytes and stamp) that a seek to its time and a read deliver. `deliver` gets each
    // frame once, in ascending order. `entries` gets one result per time: success once its
    // frame was delivered; Argument for a time that is not a finite number >= 0; End for a
    // time past the last frame; Server where reelport delivered another frame than the one
    // asked for. The rest of the batch goes on after each of these.
    // The call answers a failure only where the batch cannot go on: Closed, BadStream or
    // OtherProcess before anything is read (every entry then holds it), or Server or Timeout
    // when reelport failed on the way (the entries not yet served hold it). The readers are
    // left where the batch's last seek and reads put them.
    ClientResult readVideoAt(int index, const std::vector<double>& times, const BatchFrameSink& deliver,
                             std::vector<ClientResult>& entries);

private:
    struct Stream {
        std::int32_t type = 0;
        bool readerMade = false;
        bool ended = false;  // a read answered "nothing more"
        VideoFormat video;
        AudioFormat audio;
    };

    explicit FileClient(std::unique_ptr<HostSession> session, int timeoutMs)
        : session_(std::move(session)), timeoutMs_(timeoutMs) {}
    ClientResult describe(const std::string& path);
    ClientResult makeReader(int index);
    ClientResult requireUnended(int index, std::int32_t type) const;
    ClientResult requireOwnerProcess() const;
    ClientResult serverFailure(const Reply& reply, const std::string& command) const;
    const Stream& stream(int index) const { return streams_[static_cast<std::size_t>(index)]; }
    Stream& stream(int index) { return streams_[static_cast<std::size_t>(index)]; }
    void forgetFile();

    std::unique_ptr<HostSession> session_;
    int timeoutMs_;
    bool open_ = false;
    double duration_ = 0.0;
    int streamCount_ = 0;
    std::array<Stream, kMaxStreams> streams_{};
};

}  // namespace host
}  // namespace reel
