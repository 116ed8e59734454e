/*
 * Serves one media file at a time through a HostSession, turning each reply into a ClientResult.
 * Public calls pass a chain of checks (owner process, open file, stream index, reader, not ended)
 * before any command goes out, and each check runs the ones before it. open and describe fill the
 * stream table, makeReader adds a stream's checked format, and the reads measure what reelport
 * delivers against that format. The ended flag links reads and seek: a read sets it, and a reader
 * made anew clears it. readVideoAt builds on seek and readVideo, following the plan that planBatch
 * makes.
 */
#include "host/file_client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/frame_batch.h"
#include "protocol/host_command.h"
#include "protocol/media_format.h"
#include "protocol/positions.h"
#include "protocol/shared_block.h"

namespace reel {
namespace host {

namespace {

// Unsigned here so that the byte arithmetic in readAudio stays in std::size_t throughout.
constexpr auto kBytesPerSampleFrame = static_cast<std::size_t>(kSampleFrameBytes);

ClientResult failure(ClientError error, std::string message) { return {error, std::move(message)}; }

// Anything but video is named audio, which holds because describe lets no third type into the
// stream table.
const char* kindName(std::int32_t type) { return type == StreamTypeVideo ? "video" : "audio"; }

ClientResult ended(std::int32_t type) {
    return failure(ClientError::End, std::string("the ") + kindName(type) + " stream has ended");
}

// A time as the messages show it: "1.5", "nan", "-1".
std::string timeText(double seconds) {
    // %g keeps six significant digits, so 1234567.8 shows as 1.23457e+06; the longest result is
    // far shorter than 32 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

ClientResult invalidTime(const std::string& request, double seconds) {
    return failure(ClientError::Argument, request + " " + timeText(seconds) + " s: a time is a finite number >= 0");
}

// reelport could not serve a request: nothing more can be asked of it in this call.
bool sessionFailed(const ClientResult& result) {
    // A server that refused one command also counts, since serverFailure reports a refusal as
    // Server. readVideoAt uses this to decide whether the rest of a batch is worth trying.
    return result.error == ClientError::Server || result.error == ClientError::Timeout ||
           result.error == ClientError::OtherProcess;
}

}  // namespace

std::size_t FileClient::frameBytes(const VideoFormat& format) {
    return deliveredFrameBytes(format.width, format.height);
}

std::size_t FileClient::chunkBytes(const AudioFormat& format) { return largestChunkBytes(format.sampleRate); }

// On success `result` is left as the caller passed it, so the returned pointer is what tells
// success from failure.
std::unique_ptr<FileClient> FileClient::start(const SessionOptions& options, ClientResult& result) {
    std::string error;
    auto session = HostSession::start(options, &error);
    if (!session) {
        result = failure(ClientError::Server, error);
        return nullptr;
    }
    return std::unique_ptr<FileClient>(new FileClient(std::move(session), options.responseTimeoutMs));
}

ClientResult FileClient::checkReadableFile(const std::string& path) {
    // stat and access both set errno, and the short-circuit keeps the value of whichever failed
    // first for the message. A directory passes both calls, which is why the mode is tested as
    // well.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || ::access(path.c_str(), R_OK) != 0)
        return failure(ClientError::NoFile, "cannot read " + path + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return failure(ClientError::NoFile, path + " is not a regular file");
    return {};
}

void FileClient::setResponseTimeout(int milliseconds) {
    // This copy serves only the wording of the time-out message; the waits themselves use the
    // session's value. Both change here together so that the message tells the time really waited.
    timeoutMs_ = milliseconds;
    session_->setResponseTimeout(milliseconds);
}

// Called for a reply that did not succeed. An answered reply is therefore a refusal and carries
// its status, while the other outcomes never got an answer and have no status to show.
ClientResult FileClient::serverFailure(const Reply& reply, const std::string& command) const {
    switch (reply.outcome) {
        case CallOutcome::Answered:
            return failure(ClientError::Server,
                           "reelport refused " + command + " (status " + std::to_string(reply.status) + ")");
        case CallOutcome::TimedOut:
            return failure(ClientError::Timeout,
                           "reelport did not answer " + command + " within " + std::to_string(timeoutMs_) + " ms");
        case CallOutcome::ServerEnded:
            return failure(ClientError::Server, "reelport ended without answering " + command);
        case CallOutcome::OtherProcess:
            // Asked again only for its message, which names the owning process. In a forked child
            // the check fails as it did inside the session.
            return requireOwnerProcess();
        case CallOutcome::NotSent:
            break;
    }
    return failure(ClientError::Server, "reelport is not running; " + command + " was not sent");
}

ClientResult FileClient::requireOwnerProcess() const {
    if (session_->inOwnerProcess()) return {};
    return failure(ClientError::OtherProcess, "this session belongs to process " +
                                                  std::to_string(session_->ownerPid()) +
                                                  ": a forked child cannot use it; open the file in the child");
}

ClientResult FileClient::open(const std::string& path) {
    ClientResult owned = requireOwnerProcess();
    if (!owned.ok()) return owned;
    // The path is stored with its terminating zero byte, so a path of exactly kPathSize bytes is
    // one too long.
    if (path.size() >= layout::kPathSize)
        return failure(ClientError::Argument, "the path is " + std::to_string(path.size()) +
                                                  " bytes long; reelport takes at most " +
                                                  std::to_string(layout::kPathSize - 1));
    // The path is checked before close, so a path that is too long or a file that cannot be read
    // leaves the open file and its readers as they were.
    ClientResult readable = checkReadableFile(path);
    if (!readable.ok()) return readable;
    ClientResult closed = close();
    if (!closed.ok()) return closed;
    Reply opened = session_->openSource(path);
    // No answer and a refusal are told apart here: the first says something about reelport, the
    // second about the file.
    if (!opened.answered()) return serverFailure(opened, "OpenSource");
    if (opened.status != kStatusDone)
        return failure(ClientError::NotImportable, path + " cannot be imported: reelport could not open it");
    ClientResult described = describe(path);
    if (described.ok()) {
        open_ = true;
        return described;
    }
    // describe may have written stream types before it failed. Clearing the table keeps them from
    // showing up in the next file's streams.
    forgetFile();
    // A source that reelport still serves goes now rather than with the next open.
    // (After a time-out the release would wait for the missing answer first.)
    if (described.error != ClientError::Timeout) session_->releaseSource();
    return described;
}

// Fills the stream table from two commands. Duration and stream count are stored only at the end,
// so a failure on the way leaves them at the zeros that forgetFile set.
ClientResult FileClient::describe(const std::string& path) {
    SourceInfoReply info = session_->getSourceInfo();
    if (!info.ok()) return serverFailure(info, "GetSourceInfo");
    StreamTypesReply types = session_->getStreamTypes();
    if (!types.ok()) return serverFailure(types, "GetStreamTypes");
    int count = 0;
    // The listed count comes from reelport, so kMaxStreams bounds it to the size of streams_.
    for (int index = 0; index < types.count && index < kMaxStreams; ++index) {
        std::int32_t type = types.types[static_cast<std::size_t>(index)];
        // Stops at the first other type instead of skipping it, so that an index here stays the
        // index reelport uses. With video, audio, other, audio the file has two streams, and the
        // last audio stream is not offered.
        if (type != StreamTypeVideo && type != StreamTypeAudio) break;
        stream(index).type = type;
        count = index + 1;
    }
    if (count == 0)
        return failure(ClientError::NotImportable, path + " holds no video or audio that reelport can read");
    duration_ = info.info.duration;
    streamCount_ = count;
    return {};
}

void FileClient::forgetFile() {
    open_ = false;
    duration_ = 0.0;
    streamCount_ = 0;
    streams_ = {};
}

// Closing with no file open succeeds and sends nothing, which lets open call it every time.
ClientResult FileClient::close() {
    ClientResult owned = requireOwnerProcess();
    if (!owned.ok()) return owned;
    if (!open_) return {};
    // The state goes before the release is asked for, so the file counts as closed here even when
    // ReleaseSource fails.
    forgetFile();
    Reply released = session_->releaseSource();
    return released.ok() ? ClientResult{} : serverFailure(released, "ReleaseSource");
}

// The process check comes first: a forked child inherits open_ as true, and only the process id
// shows that the session is not its own.
ClientResult FileClient::requireOpen() const {
    ClientResult owned = requireOwnerProcess();
    if (!owned.ok()) return owned;
    return open_ ? ClientResult{} : failure(ClientError::Closed, "no file is open in this session");
}

ClientResult FileClient::requireStream(int index) const {
    ClientResult opened = requireOpen();
    if (!opened.ok()) return opened;
    // An open file has at least one stream, so the range in the message is never empty: with two
    // streams it reads "0 to 1".
    if (index < 0 || index >= streamCount_)
        return failure(ClientError::BadStream, "no stream " + std::to_string(index) + ": the file has " +
                                                   std::to_string(streamCount_) + " (0 to " +
                                                   std::to_string(streamCount_ - 1) + ")");
    return {};
}

ClientResult FileClient::requireReader(int index, std::int32_t type) const {
    ClientResult exists = requireStream(index);
    if (!exists.ok()) return exists;
    if (stream(index).type != type)
        return failure(ClientError::BadStream, "stream " + std::to_string(index) + " is not " + kindName(type));
    if (!stream(index).readerMade)
        return failure(ClientError::BadStream, "stream " + std::to_string(index) + " has no reader: create one first");
    return {};
}

// Gives End from the remembered flag, with no command sent. Besides a seek, createReader lifts it,
// since it makes an ended reader anew.
ClientResult FileClient::requireUnended(int index, std::int32_t type) const {
    ClientResult reader = requireReader(index, type);
    if (!reader.ok()) return reader;
    return stream(index).ended ? ended(type) : ClientResult{};
}

ClientResult FileClient::createReader(int index) {
    ClientResult exists = requireStream(index);
    if (!exists.ok()) return exists;
    // Making a reader that still delivers anew would touch its place in the stream, so a repeated
    // call changes nothing. Only a missing or ended reader goes on to makeReader.
    if (stream(index).readerMade && !stream(index).ended) return {};
    return makeReader(index);
}

// Expects an index that requireStream has accepted. The stored format and both flags change only
// after every check has passed; on a failure they keep their former values.
ClientResult FileClient::makeReader(int index) {
    Stream& state = stream(index);
    Reply created = session_->createStream(index);
    if (!created.ok()) return serverFailure(created, "CreateStream");
    if (state.type == StreamTypeVideo) {
        VideoFormatReply reply = session_->getVideoFormat(index);
        if (!reply.ok()) return serverFailure(reply, "GetVideoFormat");
        const VideoFormat& format = reply.format;
        // The sides are tested before frameBytes, so the size is computed from positive numbers
        // only. A frame larger than the block's video area could never be delivered, so the reader
        // is refused now instead of at the first read.
        if (!format.valid || format.width <= 0 || format.height <= 0 || frameBytes(format) > block::kVideoDataSize)
            return failure(ClientError::BadStream, "reelport made no video reader for stream " + std::to_string(index) +
                                                       " (" + std::to_string(format.width) + "x" +
                                                       std::to_string(format.height) + ")");
        state.video = format;
    } else {
        AudioFormatReply reply = session_->getAudioFormat(index);
        if (!reply.ok()) return serverFailure(reply, "GetAudioFormat");
        const AudioFormat& format = reply.format;
        // ImportedChunk promises 16-bit stereo, and readAudio counts in sample frames of that
        // size. Another layout would make its byte checks meaningless.
        if (!format.valid || format.sampleRate <= 0 || format.channels != 2 || format.bitsPerSample != 16)
            return failure(ClientError::BadStream, "reelport made no audio reader for stream " + std::to_string(index));
        state.audio = format;
    }
    state.readerMade = true;
    state.ended = false;
    return {};
}

// `format` is written only on success. It is the copy makeReader stored, so no command is sent and
// the answer is the same between reads.
ClientResult FileClient::videoFormat(int index, VideoFormat& format) const {
    ClientResult reader = requireReader(index, StreamTypeVideo);
    if (reader.ok()) format = stream(index).video;
    return reader;
}

ClientResult FileClient::audioFormat(int index, AudioFormat& format) const {
    ClientResult reader = requireReader(index, StreamTypeAudio);
    if (reader.ok()) format = stream(index).audio;
    return reader;
}

ClientResult FileClient::videoColour(int index, VideoColour& colour) {
    ClientResult reader = requireReader(index, StreamTypeVideo);
    if (!reader.ok()) return reader;
    VideoColourReply reply = session_->getVideoColour(index);
    // getVideoColour puts kStatusUnanswered into the block before it sends the command. Finding it
    // still there after an answer means that reelport took the command without setting a status.
    if (reply.answered() && reply.status == kStatusUnanswered)
        return failure(ClientError::Server, "reelport does not know GetVideoColour: it is older than this library");
    if (!reply.ok()) return serverFailure(reply, "GetVideoColour");
    colour = reply.colour;
    return {};
}

ClientResult FileClient::readVideo(int index, ImportedFrame& frame) {
    ClientResult readable = requireUnended(index, StreamTypeVideo);
    if (!readable.ok()) return readable;
    VideoReadReply read = session_->readVideo(index);
    if (!read.ok()) return serverFailure(read, "ReadVideo");
    // An answered command can still deliver nothing. The flag is set so that later reads stop at
    // requireUnended.
    if (read.readStatus != ReadDelivered) {
        stream(index).ended = true;
        return ended(StreamTypeVideo);
    }
    const VideoFormat& format = stream(index).video;
    const std::size_t expected = frameBytes(format);
    // `data` is null when the delivered range does not lie inside the block. The size must match
    // the reader's format exactly, since the caller walks rows by that format: 1920x1080 takes
    // 8294400 bytes, no more and no less.
    if (!read.data || read.size < 0 || static_cast<std::size_t>(read.size) != expected)
        return failure(ClientError::Server, "reelport delivered a frame of " + std::to_string(read.size) + " bytes; " +
                                                std::to_string(format.width) + "x" + std::to_string(format.height) +
                                                " takes " + std::to_string(expected));
    // Only the pointer is passed on, so a caller that needs the pixels after the next video read
    // has to copy them.
    frame.data = read.data;
    frame.bytes = expected;
    frame.time = read.time;
    return {};
}

ClientResult FileClient::readAudio(int index, ImportedChunk& chunk) {
    ClientResult readable = requireUnended(index, StreamTypeAudio);
    if (!readable.ok()) return readable;
    AudioReadReply read = session_->readAudio(index);
    if (!read.ok()) return serverFailure(read, "ReadAudio");
    if (read.readStatus != ReadDelivered) {
        stream(index).ended = true;
        return ended(StreamTypeAudio);
    }
    // Divided rather than multiplied, so that no sample frame count can overflow the product.
    const std::size_t bytes = read.size > 0 ? static_cast<std::size_t>(read.size) : 0;
    // A negative size has become 0 bytes above, so the sign is tested here on the original value.
    // At 48000 Hz a tenth of a second is 4800 sample frames or 19200 bytes; 19202 bytes would
    // leave half a sample frame and are refused.
    const bool whole = read.size >= 0 && bytes % kBytesPerSampleFrame == 0 && bytes <= chunkBytes(stream(index).audio);
    if (!read.data || !whole || read.sampleFrames < 0 ||
        bytes / kBytesPerSampleFrame != static_cast<std::size_t>(read.sampleFrames))
        return failure(ClientError::Server, "reelport delivered a chunk of " + std::to_string(read.size) +
                                                " bytes for " + std::to_string(read.sampleFrames) + " sample frames");
    chunk.data = read.data;
    chunk.bytes = bytes;
    chunk.sampleFrames = read.sampleFrames;
    chunk.time = read.time;
    return {};
}

ClientResult FileClient::seek(double seconds) {
    // The time is judged before anything else, so seek(-1) answers Argument even when no file is
    // open.
    if (!isValidTime(seconds)) return invalidTime("cannot seek to", seconds);
    ClientResult opened = requireOpen();
    if (!opened.ok()) return opened;
    // One command moves the whole source. The readers are looked at after it, because being at the
    // end outlasts the move.
    Reply sought = session_->seek(seconds);
    if (!sought.ok()) return serverFailure(sought, "Seek");
    for (int index = 0; index < streamCount_; ++index) {
        const Stream& state = stream(index);
        if (!state.readerMade) continue;
        // A reader known to have ended is not asked again, which saves a command for each such
        // stream.
        bool atEnd = state.ended;
        if (!atEnd) {
            const bool video = state.type == StreamTypeVideo;
            AtEndReply end = video ? session_->videoIsAtEnd(index) : session_->audioIsAtEnd(index);
            if (!end.ok()) return serverFailure(end, video ? "VideoIsAtEnd" : "AudioIsAtEnd");
            atEnd = end.atEnd != 0;
        }
        if (!atEnd) continue;
        ClientResult made = makeReader(index);
        // A failure ends the loop at once, although the source has moved already and the streams
        // after this one have not been looked at.
        if (!made.ok()) return made;
    }
    return {};
}

ClientResult FileClient::readVideoAt(int index, const std::vector<double>& times, const BatchFrameSink& deliver,
                                     std::vector<ClientResult>& entries) {
    ClientResult reader = requireReader(index, StreamTypeVideo);
    // Gives each entry the outcome of the check. On success these are placeholders: planBatch puts
    // every entry either in `invalid` or in exactly one step, so each is overwritten below.
    entries.assign(times.size(), reader);
    if (!reader.ok()) return reader;
    const double rate = stream(index).video.frameRate;
    const BatchPlan plan = planBatch(times, rate);
    for (std::size_t entry : plan.invalid) entries[entry] = invalidTime("no frame at", times[entry]);
    bool mustSeek = true;  // the reader does not stand at the step's frame
    for (std::size_t at = 0; at < plan.steps.size(); ++at) {
        const BatchStep& step = plan.steps[at];
        // The condition is (step.seek || mustSeek). A step that follows its neighbour needs no
        // seek only if that neighbour was really delivered and left the reader just behind it.
        ClientResult got = step.seek || mustSeek ? seek(step.seekTime) : ClientResult{};
        ImportedFrame frame;
        if (got.ok()) got = readVideo(index, frame);
        const std::string wanted = "frame " + std::to_string(step.frame) + " (" + timeText(step.seekTime) + " s)";
        // Taken before the position check below, which also gives Server. A wrong frame spoils
        // only its own entries, while a session that failed ends the batch.
        const bool stop = sessionFailed(got);
        if (got.error == ClientError::End)
            got = failure(ClientError::End, "no " + wanted + ": the video stream ends before it");
        // Positions are compared, not seconds: a time within a frame names that frame without
        // being equal to its stamp.
        if (got.ok() && positionAt(rate, frame.time) != step.frame)
            got = failure(ClientError::Server,
                          "reelport delivered the frame of " + timeText(frame.time) + " s for " + wanted);
        for (std::size_t entry : step.entries) entries[entry] = got;
        // Handed over before the next step reads, because that read may overwrite the frame's
        // bytes in the block.
        if (got.ok()) deliver(frame, step.entries);
        mustSeek = !got.ok();
        if (!stop) continue;
        // Steps not yet reached take the same failure. Entries served earlier keep their success,
        // and invalid times keep Argument.
        for (std::size_t later = at + 1; later < plan.steps.size(); ++later)
            for (std::size_t entry : plan.steps[later].entries) entries[entry] = got;
        return got;
    }
    // Success means the batch ran to its end; single entries may still hold End, Server or
    // Argument.
    return {};
}

}  // namespace host
}  // namespace reel
