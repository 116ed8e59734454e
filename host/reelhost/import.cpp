#include "host/reelhost/import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "contract/worker_contract.h"

namespace reel {
namespace tool {

namespace {

std::string describeSeconds(int milliseconds) {
    return std::to_string(milliseconds / 1000) + "." + std::to_string(milliseconds % 1000 / 100) + " s";
}

}  // namespace

bool checkReadableFile(const std::string& path, Failure& failure) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        failure = {kExitFileUnreadable, "cannot read " + path + ": " + std::strerror(errno)};
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        failure = {kExitFileUnreadable, path + " is not a regular file"};
        return false;
    }
    if (::access(path.c_str(), R_OK) != 0) {
        failure = {kExitFileUnreadable, "cannot read " + path + ": " + std::strerror(errno)};
        return false;
    }
    return true;
}

Failure serverFailure(const host::Reply& reply, const std::string& what, int timeoutMs) {
    switch (reply.outcome) {
        case host::CallOutcome::Answered:
            return {kExitServerFailure, "reelport refused " + what + " (status " + std::to_string(reply.status) + ")"};
        case host::CallOutcome::TimedOut:
            return {kExitServerFailure, "reelport did not answer " + what + " within " + describeSeconds(timeoutMs)};
        case host::CallOutcome::ServerEnded:
            return {kExitServerFailure, "reelport ended unexpectedly during " + what};
        case host::CallOutcome::NotSent:
            break;
    }
    return {kExitServerFailure, "reelport is not running; " + what + " was not sent"};
}

std::unique_ptr<Import> Import::open(const std::string& path, const host::SessionOptions& session, Failure& failure) {
    if (!checkReadableFile(path, failure)) return nullptr;
    if (path.size() >= layout::kPathSize) {
        failure = {kExitFileUnreadable, "the path of " + path + " is " + std::to_string(path.size()) +
                                            " bytes long; reelport takes at most " +
                                            std::to_string(layout::kPathSize - 1)};
        return nullptr;
    }
    std::string error;
    auto started = host::HostSession::start(session, &error);
    if (!started) {
        failure = {kExitServerFailure, error};
        return nullptr;
    }
    std::unique_ptr<Import> import(new Import(path, std::move(started), session.responseTimeoutMs));
    host::Reply opened = import->session_->openSource(path);
    if (!opened.answered()) {
        failure = serverFailure(opened, "OpenSource", session.responseTimeoutMs);
        return nullptr;
    }
    if (opened.status != kStatusDone) {
        failure = {kExitNotImportable, path + " cannot be imported: reelport could not open it"};
        return nullptr;
    }
    if (!import->describe(failure)) return nullptr;
    return import;
}

bool Import::describe(Failure& failure) {
    host::SourceInfoReply info = session_->getSourceInfo();
    if (!info.ok()) {
        failure = serverFailure(info, "GetSourceInfo", timeoutMs_);
        return false;
    }
    duration_ = info.info.duration;
    host::StreamTypesReply types = session_->getStreamTypes();
    if (!types.ok()) {
        failure = serverFailure(types, "GetStreamTypes", timeoutMs_);
        return false;
    }
    if (types.count <= 0 || types.count > kMaxStreams) {
        failure = {kExitNotImportable, path_ + " cannot be imported: it holds no video or audio reelport can read"};
        return false;
    }
    for (int index = 0; index < types.count; ++index) {
        StreamDescription stream;
        stream.index = index;
        stream.type = types.types[static_cast<std::size_t>(index)];  // 0 <= index < count <= kMaxStreams
        host::Reply created = session_->createStream(index);
        if (!created.ok()) {
            failure = serverFailure(created, "CreateStream", timeoutMs_);
            return false;
        }
        if (stream.type == StreamTypeVideo) {
            host::VideoFormatReply format = session_->getVideoFormat(index);
            if (!format.ok()) {
                failure = serverFailure(format, "GetVideoFormat", timeoutMs_);
                return false;
            }
            stream.video = format.format;
        } else if (stream.type == StreamTypeAudio) {
            host::AudioFormatReply format = session_->getAudioFormat(index);
            if (!format.ok()) {
                failure = serverFailure(format, "GetAudioFormat", timeoutMs_);
                return false;
            }
            stream.audio = format.format;
        }
        streams_.push_back(stream);
    }
    return true;
}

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

ReadResult Import::readOutcome(const host::Reply& reply, std::int32_t readStatus, const char* what, bool& atEnd,
                               Failure& failure) const {
    if (!reply.ok()) {
        failure = serverFailure(reply, what, timeoutMs_);
        return ReadResult::Failed;
    }
    if (readStatus != ReadDelivered) {
        atEnd = true;
        return ReadResult::End;
    }
    return ReadResult::Delivered;
}

ReadResult Import::readVideo(Frame& frame, Failure& failure) {
    const StreamDescription* stream = video();
    if (!stream || videoAtEnd_) return ReadResult::End;
    host::VideoReadReply reply = session_->readVideo(stream->index);
    ReadResult result = readOutcome(reply, reply.readStatus, "ReadVideo", videoAtEnd_, failure);
    if (result != ReadResult::Delivered) return result;
    const VideoFormat& format = stream->video;
    // Positive 32-bit terms cannot overflow this product in 64 unsigned bits.
    const bool sized = format.width > 0 && format.height > 0;
    const std::uint64_t expected = sized ? std::uint64_t{contract::kBytesPerPixel} *
                                               static_cast<std::uint64_t>(format.width) *
                                               static_cast<std::uint64_t>(format.height)
                                         : 0;
    if (!reply.data || !sized || reply.size < 0 || static_cast<std::uint64_t>(reply.size) != expected) {
        failure = {kExitServerFailure, "reelport delivered a frame of " + std::to_string(reply.size) + " bytes; " +
                                           std::to_string(format.width) + "x" + std::to_string(format.height) +
                                           " takes " + std::to_string(expected)};
        return ReadResult::Failed;
    }
    frame.image = ImageView{format.width, format.height, reply.data, true};
    frame.time = reply.time;
    return ReadResult::Delivered;
}

ReadResult Import::readAudio(Chunk& chunk, Failure& failure) {
    const StreamDescription* stream = audio();
    if (!stream || audioAtEnd_) return ReadResult::End;
    host::AudioReadReply reply = session_->readAudio(stream->index);
    ReadResult result = readOutcome(reply, reply.readStatus, "ReadAudio", audioAtEnd_, failure);
    if (result != ReadResult::Delivered) return result;
    const AudioFormat& format = stream->audio;
    const long long frameBytes = static_cast<long long>(format.channels) * (format.bitsPerSample / 8);
    // Divided rather than multiplied, so that no sample frame count can overflow the product.
    const bool whole = frameBytes > 0 && reply.size >= 0 && reply.size % frameBytes == 0;
    if (!reply.data || reply.sampleFrames < 0 || !whole || reply.size / frameBytes != reply.sampleFrames) {
        failure = {kExitServerFailure, "reelport delivered an audio chunk of " + std::to_string(reply.size) +
                                           " bytes for " + std::to_string(reply.sampleFrames) + " sample frames"};
        return ReadResult::Failed;
    }
    chunk.data = reply.data;
    chunk.size = reply.size;
    chunk.sampleFrames = reply.sampleFrames;
    chunk.time = reply.time;
    return ReadResult::Delivered;
}

bool Import::renewReader(int index, Failure& failure) {
    host::Reply created = session_->createStream(index);
    if (!created.ok()) {
        failure = serverFailure(created, "CreateStream", timeoutMs_);
        return false;
    }
    return true;
}

bool Import::seek(double seconds, Failure& failure) {
    host::Reply sought = session_->seek(seconds);
    if (!sought.ok()) {
        failure = serverFailure(sought, "Seek", timeoutMs_);
        return false;
    }
    // A reader stays at its end after a seek; reelport keeps every reader it made until it
    // ends, so only a reader that has ended is replaced.
    const StreamDescription* videoStream = video();
    if (videoAtEnd_ && videoStream) {
        if (!renewReader(videoStream->index, failure)) return false;
        videoAtEnd_ = false;
    }
    const StreamDescription* audioStream = audio();
    if (audioAtEnd_ && audioStream) {
        if (!renewReader(audioStream->index, failure)) return false;
        audioAtEnd_ = false;
    }
    return true;
}

}  // namespace tool
}  // namespace reel
