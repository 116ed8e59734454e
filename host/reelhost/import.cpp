/*
 * Puts the host's file client behind a small interface that speaks in exit codes and messages.
 * Import::open checks the path, starts a client, opens the file and has describe() fill streams_
 * once; reading and seeking then go through that same client. video() and audio() choose from
 * streams_, so the readers depend on describe() having run. An End from the client is a normal
 * result in the two sequential readers, but becomes a kExitUsage failure wherever it passes
 * through failureOf().
 */
#include "host/reelhost/import.h"

namespace reel {
namespace tool {

namespace {

using host::ClientError;
using host::ClientResult;

// Errors without a case of their own, BadStream among them, fall to the default and count as a
// server failure.
ExitCode exitCodeOf(ClientError error) {
    switch (error) {
        case ClientError::NoFile:
        case ClientError::Argument:  // the only argument reelhost passes on unchecked is the path
            return kExitFileUnreadable;
        case ClientError::NotImportable:
            return kExitNotImportable;
        case ClientError::End:  // a time past the end of the file
            return kExitUsage;
        default:
            return kExitServerFailure;
    }
}

Failure failureOf(const ClientResult& result) { return {exitCodeOf(result.error), result.message}; }

}  // namespace

// `failure` is written only when the check fails; on success the caller's value stays as it was.
bool checkReadableFile(const std::string& path, Failure& failure) {
    ClientResult readable = host::FileClient::checkReadableFile(path);
    if (!readable.ok()) failure = failureOf(readable);
    return readable.ok();
}

std::unique_ptr<Import> Import::open(const std::string& path, const host::SessionOptions& session, Failure& failure) {
    if (!checkReadableFile(path, failure)) return nullptr;
    ClientResult result;
    auto client = host::FileClient::start(session, result);
    if (!client) {
        failure = failureOf(result);
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it. From here the Import owns
    // the client, and each early return below destroys both.
    std::unique_ptr<Import> import(new Import(path, std::move(client)));
    result = import->client_->open(path);
    if (!result.ok()) {
        failure = failureOf(result);
        return nullptr;
    }
    if (!import->describe(failure)) return nullptr;
    return import;
}

// Adds one entry per stream in index order, including streams without a reader, so an entry's
// position equals its index. Any error but BadStream stops the loop and makes open() fail.
bool Import::describe(Failure& failure) {
    for (int index = 0; index < client_->streamCount(); ++index) {
        StreamDescription stream;
        stream.index = index;
        stream.type = client_->streamType(index);
        ClientResult made = client_->createReader(index);
        // A stream reelport gives no usable format for is listed but not read.
        if (made.error == ClientError::BadStream) {
            // No format is fetched for such a stream, which is why video() and audio() test
            // `valid` as well as the type.
            streams_.push_back(stream);
            continue;
        }
        if (!made.ok()) {
            failure = failureOf(made);
            return false;
        }
        if (stream.type == StreamTypeVideo) {
            client_->videoFormat(index, stream.video);
            // A failed colour query fails the whole import, not just this stream.
            ClientResult told = client_->videoColour(index, stream.colour);
            if (!told.ok()) {
                failure = failureOf(told);
                return false;
            }
        } else {
            client_->audioFormat(index, stream.audio);
        }
        streams_.push_back(stream);
    }
    return true;
}

// The pointer leads into streams_, which does not change after open(), so it holds as long as the
// Import lives.
const StreamDescription* Import::video() const {
    for (const auto& stream : streams_)
        if (stream.type == StreamTypeVideo && stream.video.valid) return &stream;
    return nullptr;
}

const StreamDescription* Import::audio() const {
    for (const auto& stream : streams_)
        if (stream.type == StreamTypeAudio && stream.audio.valid) return &stream;
    return nullptr;
}

// A file without a usable video stream reads as one that has already ended, not as a failure.
// `frame` is written only when the result is Delivered.
ReadResult Import::readVideo(Frame& frame, Failure& failure) {
    const StreamDescription* stream = video();
    if (!stream) return ReadResult::End;
    host::ImportedFrame read;
    ClientResult result = client_->readVideo(stream->index, read);
    if (result.error == ClientError::End) return ReadResult::End;
    if (!result.ok()) {
        failure = failureOf(result);
        return ReadResult::Failed;
    }
    // The size comes from the stream's format, as the view needs it to find its rows; the pixels
    // are not copied.
    frame.image = ImageView{stream->video.width, stream->video.height, read.data, true};
    frame.time = read.time;
    return ReadResult::Delivered;
}

ReadResult Import::readAudio(Chunk& chunk, Failure& failure) {
    const StreamDescription* stream = audio();
    if (!stream) return ReadResult::End;
    host::ImportedChunk read;
    ClientResult result = client_->readAudio(stream->index, read);
    if (result.error == ClientError::End) return ReadResult::End;
    if (!result.ok()) {
        failure = failureOf(result);
        return ReadResult::Failed;
    }
    chunk.data = read.data;
    chunk.size = static_cast<int>(read.bytes);
    chunk.sampleFrames = read.sampleFrames;
    chunk.time = read.time;
    return ReadResult::Delivered;
}

// An End from the client comes back as false with kExitUsage, unlike in the readers.
bool Import::seek(double seconds, Failure& failure) {
    ClientResult result = client_->seek(seconds);
    if (!result.ok()) failure = failureOf(result);
    return result.ok();
}

bool Import::readVideoAt(const std::vector<double>& times, const FrameSink& deliver,
                         std::vector<Failure>& entryFailures, Failure& failure) {
    const StreamDescription* stream = video();
    if (!stream) {
        // Unlike readVideo(), which answers End, a batch on a file without video is an error, and
        // `entryFailures` is left untouched.
        failure = {kExitNotImportable, path_ + " has no video"};
        return false;
    }
    std::vector<ClientResult> entries;
    ClientResult result = client_->readVideoAt(
        stream->index, times,
        [&](const host::ImportedFrame& read, const std::vector<std::size_t>& asked) {
            deliver(Frame{ImageView{stream->video.width, stream->video.height, read.data, true}, read.time}, asked);
        },
        entries);
    // Old contents go first so that positions match those of `times`. This runs even when the
    // batch failed, so a caller should look at the return value before the entries.
    entryFailures.clear();
    for (const ClientResult& entry : entries) entryFailures.push_back(entry.ok() ? Failure() : failureOf(entry));
    if (!result.ok()) failure = failureOf(result);
    return result.ok();
}

}  // namespace tool
}  // namespace reel
