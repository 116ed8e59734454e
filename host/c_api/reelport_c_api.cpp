// The C interface over the C++ host library: a session owns one HostSession and remembers
// what the C rules need (the open file, its streams, each reader and whether it has ended).
// Every entry point catches whatever the C++ side throws (only memory exhaustion can) and
// answers a code; the words go to a per-thread buffer that needs no allocation.

#include "reelport/reelport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "host/c_api/server_location.h"
#include "host/host_session.h"

namespace {

using reel::host::CallOutcome;
using reel::host::Reply;

struct StreamState {
    reelport_stream_type type = REELPORT_STREAM_VIDEO;
    bool readerMade = false;
    bool ended = false;  // a read answered "nothing more"
    reelport_video_format video{};
    reelport_audio_format audio{};
};

thread_local char lastMessage[512] = "";

reelport_error fail(reelport_error error, const char* format, ...) __attribute__((format(printf, 2, 3)));

reelport_error fail(reelport_error error, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(lastMessage, sizeof lastMessage, format, arguments);
    va_end(arguments);
    return error;
}

// A reply that is not a plain "done" as a code and a message naming the command.
reelport_error serverFailure(const Reply& reply, const char* command, int timeoutMs) {
    switch (reply.outcome) {
        case CallOutcome::Answered:
            return fail(REELPORT_ERROR_SERVER, "reelport refused %s (status %u)", command, reply.status);
        case CallOutcome::TimedOut:
            return fail(REELPORT_ERROR_TIMEOUT, "reelport did not answer %s within %d ms", command, timeoutMs);
        case CallOutcome::ServerEnded:
            return fail(REELPORT_ERROR_SERVER, "reelport ended without answering %s", command);
        case CallOutcome::NotSent:
            break;
    }
    return fail(REELPORT_ERROR_SERVER, "reelport is not running; %s was not sent", command);
}

// Runs an entry point's body with nothing thrown past it.
template <typename Body>
reelport_error guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(REELPORT_ERROR_NO_MEMORY, "out of memory");
    } catch (...) {
        return fail(REELPORT_ERROR_NO_MEMORY, "out of memory (an allocation failed)");
    }
}

}  // namespace

struct reelport_session {
    std::unique_ptr<reel::host::HostSession> host;
    int timeoutMs = reel::host::SessionOptions().responseTimeoutMs;
    bool fileOpen = false;
    double duration = 0.0;
    int streamCount = 0;
    std::array<StreamState, reel::kMaxStreams> streams{};

    reelport_error failed(const Reply& reply, const char* command) const {
        return serverFailure(reply, command, timeoutMs);
    }

    reelport_error requireFile() const {
        if (fileOpen) return REELPORT_OK;
        return fail(REELPORT_ERROR_CLOSED, "no file is open in this session");
    }

    // The stream at `index` when it exists; else BAD_STREAM.
    reelport_error requireStream(int index) const {
        if (reelport_error error = requireFile()) return error;
        if (index < 0 || index >= streamCount)
            return fail(REELPORT_ERROR_BAD_STREAM, "no stream %d: the file has %d (0 to %d)", index, streamCount,
                        streamCount - 1);
        return REELPORT_OK;
    }

    // The stream at `index` when it is of `type` and has a reader.
    reelport_error requireReader(int index, reelport_stream_type type) const {
        if (reelport_error error = requireStream(index)) return error;
        const StreamState& stream = streams[static_cast<std::size_t>(index)];
        const char* wanted = type == REELPORT_STREAM_VIDEO ? "video" : "audio";
        if (stream.type != type) return fail(REELPORT_ERROR_BAD_STREAM, "stream %d is not %s", index, wanted);
        if (!stream.readerMade)
            return fail(REELPORT_ERROR_BAD_STREAM, "stream %d has no reader: call reelport_create_reader first", index);
        return REELPORT_OK;
    }

    StreamState& stream(int index) { return streams[static_cast<std::size_t>(index)]; }

    // What a read checks before it asks reelport: a reader of `type`, a buffer that holds the
    // largest frame or chunk, and a stream that has not ended.
    reelport_error requireReadable(int index, reelport_stream_type type, std::size_t capacity) const {
        if (reelport_error error = requireReader(index, type)) return error;
        const StreamState& state = streams[static_cast<std::size_t>(index)];
        const bool video = type == REELPORT_STREAM_VIDEO;
        const std::size_t needed = video ? state.video.frame_bytes : state.audio.chunk_bytes;
        if (capacity < needed)
            return fail(REELPORT_ERROR_BUFFER_TOO_SMALL, "a %s takes %s%zu bytes; the buffer holds %zu",
                        video ? "frame" : "chunk", video ? "" : "up to ", needed, capacity);
        if (state.ended) return ended(type);
        return REELPORT_OK;
    }

    // A read's answer as a code: OK for a frame or chunk delivered; END, remembered until a
    // seek, when the stream has nothing more.
    template <typename ReadReply>
    reelport_error delivered(const ReadReply& read, int index, reelport_stream_type type, const char* command) {
        if (!read.ok()) return failed(read, command);
        if (read.readStatus == reel::ReadDelivered) return REELPORT_OK;
        stream(index).ended = true;
        return ended(type);
    }

    static reelport_error ended(reelport_stream_type type) {
        return fail(REELPORT_ERROR_END, "the %s stream has ended", type == REELPORT_STREAM_VIDEO ? "video" : "audio");
    }

    reelport_error makeReader(int index);
    void forgetFile() {
        fileOpen = false;
        duration = 0.0;
        streamCount = 0;
        streams = {};
    }
};

reelport_error reelport_session::makeReader(int index) {
    StreamState& state = stream(index);
    Reply created = host->createStream(index);
    if (!created.ok()) return failed(created, "CreateStream");
    if (state.type == REELPORT_STREAM_VIDEO) {
        reel::host::VideoFormatReply reply = host->getVideoFormat(index);
        if (!reply.ok()) return failed(reply, "GetVideoFormat");
        const reel::VideoFormat& format = reply.format;
        if (!format.valid || format.width <= 0 || format.height <= 0 ||
            static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.height) * 4 >
                reel::block::kVideoDataSize)
            return fail(REELPORT_ERROR_BAD_STREAM, "reelport made no video reader for stream %d (%dx%d)", index,
                        format.width, format.height);
        state.video.width = format.width;
        state.video.height = format.height;
        state.video.frame_rate = format.frameRate;
        state.video.frame_duration = format.frameDuration;
        state.video.aspect_x = format.aspectX;
        state.video.aspect_y = format.aspectY;
        state.video.frame_bytes = static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.height) * 4;
    } else {
        reel::host::AudioFormatReply reply = host->getAudioFormat(index);
        if (!reply.ok()) return failed(reply, "GetAudioFormat");
        const reel::AudioFormat& format = reply.format;
        if (!format.valid || format.sampleRate <= 0 || format.channels != 2 || format.bitsPerSample != 16)
            return fail(REELPORT_ERROR_BAD_STREAM, "reelport made no audio reader for stream %d", index);
        state.audio.sample_rate = format.sampleRate;
        state.audio.channels = format.channels;
        state.audio.bits_per_sample = format.bitsPerSample;
        state.audio.chunk_bytes = static_cast<std::size_t>(format.sampleRate / 10) * 4;
    }
    state.readerMade = true;
    state.ended = false;
    return REELPORT_OK;
}

extern "C" {

const char* reelport_version(void) { return REELPORT_VERSION_STRING; }

const char* reelport_error_text(reelport_error error) {
    switch (error) {
        case REELPORT_OK:
            return "REELPORT_OK: success";
        case REELPORT_ERROR_ARGUMENT:
            return "REELPORT_ERROR_ARGUMENT: an argument is out of its range";
        case REELPORT_ERROR_NO_FILE:
            return "REELPORT_ERROR_NO_FILE: the file is missing or cannot be read";
        case REELPORT_ERROR_NOT_IMPORTABLE:
            return "REELPORT_ERROR_NOT_IMPORTABLE: reelport cannot import the file";
        case REELPORT_ERROR_BAD_STREAM:
            return "REELPORT_ERROR_BAD_STREAM: no such stream, or no reader for it";
        case REELPORT_ERROR_END:
            return "REELPORT_ERROR_END: the stream has ended";
        case REELPORT_ERROR_CLOSED:
            return "REELPORT_ERROR_CLOSED: no file is open";
        case REELPORT_ERROR_BUFFER_TOO_SMALL:
            return "REELPORT_ERROR_BUFFER_TOO_SMALL: the buffer is too small";
        case REELPORT_ERROR_SERVER:
            return "REELPORT_ERROR_SERVER: reelport failed";
        case REELPORT_ERROR_TIMEOUT:
            return "REELPORT_ERROR_TIMEOUT: reelport did not answer in time";
        case REELPORT_ERROR_NO_MEMORY:
            return "REELPORT_ERROR_NO_MEMORY: out of memory";
    }
    return "unknown error";
}

const char* reelport_last_error_message(void) { return lastMessage; }

reelport_error reelport_session_start(const char* server_path, reelport_session** session) {
    if (!session) return fail(REELPORT_ERROR_ARGUMENT, "session is null");
    *session = nullptr;
    if (server_path && !*server_path) return fail(REELPORT_ERROR_ARGUMENT, "server_path is empty");
    return guarded([&] {
        reel::host::SessionOptions options;
        options.serverPath = reel::c_api::serverPathFor(server_path);
        std::unique_ptr<reelport_session> made(new reelport_session);
        std::string error;
        made->host = reel::host::HostSession::start(options, &error);
        if (!made->host) return fail(REELPORT_ERROR_SERVER, "%s", error.c_str());
        *session = made.release();
        return REELPORT_OK;
    });
}

void reelport_session_end(reelport_session* session) { delete session; }

reelport_error reelport_set_timeout(reelport_session* session, int milliseconds) {
    if (!session) return fail(REELPORT_ERROR_ARGUMENT, "session is null");
    if (milliseconds <= 0) return fail(REELPORT_ERROR_ARGUMENT, "time-out of %d ms: it must be above 0", milliseconds);
    session->timeoutMs = milliseconds;
    session->host->setResponseTimeout(milliseconds);
    return REELPORT_OK;
}

int reelport_server_pid(const reelport_session* session) { return session ? session->host->serverPid() : -1; }

reelport_error reelport_open(reelport_session* session, const char* path) {
    if (!session || !path) return fail(REELPORT_ERROR_ARGUMENT, "%s is null", session ? "path" : "session");
    return guarded([&] {
        std::size_t length = std::strlen(path);
        if (length >= reel::layout::kPathSize)
            return fail(REELPORT_ERROR_ARGUMENT, "the path is %zu bytes long; reelport takes at most %zu", length,
                        reel::layout::kPathSize - 1);
        struct stat info;
        if (::stat(path, &info) != 0 || ::access(path, R_OK) != 0)
            return fail(REELPORT_ERROR_NO_FILE, "cannot read %s: %s", path, std::strerror(errno));
        if (!S_ISREG(info.st_mode)) return fail(REELPORT_ERROR_NO_FILE, "%s is not a regular file", path);
        if (session->fileOpen) {
            if (reelport_error error = reelport_close(session)) return error;
        }
        Reply opened = session->host->openSource(path);
        if (!opened.answered()) return session->failed(opened, "OpenSource");
        if (opened.status != reel::kStatusDone)
            return fail(REELPORT_ERROR_NOT_IMPORTABLE, "%s cannot be imported: reelport could not open it", path);
        session->fileOpen = true;
        reel::host::SourceInfoReply sourceInfo = session->host->getSourceInfo();
        if (!sourceInfo.ok()) return session->failed(sourceInfo, "GetSourceInfo");
        reel::host::StreamTypesReply types = session->host->getStreamTypes();
        if (!types.ok()) return session->failed(types, "GetStreamTypes");
        int count = 0;
        for (int i = 0; i < types.count && i < reel::kMaxStreams; ++i) {
            std::int32_t type = types.types[static_cast<std::size_t>(i)];
            if (type != reel::StreamTypeVideo && type != reel::StreamTypeAudio) break;
            session->stream(i).type = static_cast<reelport_stream_type>(type);
            count = i + 1;
        }
        if (count == 0) {
            reelport_close(session);
            return fail(REELPORT_ERROR_NOT_IMPORTABLE, "%s holds no video or audio that reelport can read", path);
        }
        session->duration = sourceInfo.info.duration;
        session->streamCount = count;
        return REELPORT_OK;
    });
}

reelport_error reelport_close(reelport_session* session) {
    if (!session) return fail(REELPORT_ERROR_ARGUMENT, "session is null");
    if (!session->fileOpen) return REELPORT_OK;
    session->forgetFile();
    Reply released = session->host->releaseSource();
    return released.ok() ? REELPORT_OK : session->failed(released, "ReleaseSource");
}

reelport_error reelport_get_duration(reelport_session* session, double* seconds) {
    if (!session || !seconds) return fail(REELPORT_ERROR_ARGUMENT, "%s is null", session ? "seconds" : "session");
    if (reelport_error error = session->requireFile()) return error;
    *seconds = session->duration;
    return REELPORT_OK;
}

reelport_error reelport_get_stream_count(reelport_session* session, int* count) {
    if (!session || !count) return fail(REELPORT_ERROR_ARGUMENT, "%s is null", session ? "count" : "session");
    if (reelport_error error = session->requireFile()) return error;
    *count = session->streamCount;
    return REELPORT_OK;
}

reelport_error reelport_get_stream_type(reelport_session* session, int index, reelport_stream_type* type) {
    if (!session || !type) return fail(REELPORT_ERROR_ARGUMENT, "%s is null", session ? "type" : "session");
    if (reelport_error error = session->requireStream(index)) return error;
    *type = session->stream(index).type;
    return REELPORT_OK;
}

reelport_error reelport_create_reader(reelport_session* session, int index) {
    if (!session) return fail(REELPORT_ERROR_ARGUMENT, "session is null");
    if (reelport_error error = session->requireStream(index)) return error;
    const StreamState& stream = session->stream(index);
    if (stream.readerMade && !stream.ended) return REELPORT_OK;
    return guarded([&] { return session->makeReader(index); });
}

reelport_error reelport_get_video_format(reelport_session* session, int index, reelport_video_format* format) {
    if (!session || !format) return fail(REELPORT_ERROR_ARGUMENT, "%s is null", session ? "format" : "session");
    if (reelport_error error = session->requireReader(index, REELPORT_STREAM_VIDEO)) return error;
    *format = session->stream(index).video;
    return REELPORT_OK;
}

reelport_error reelport_get_audio_format(reelport_session* session, int index, reelport_audio_format* format) {
    if (!session || !format) return fail(REELPORT_ERROR_ARGUMENT, "%s is null", session ? "format" : "session");
    if (reelport_error error = session->requireReader(index, REELPORT_STREAM_AUDIO)) return error;
    *format = session->stream(index).audio;
    return REELPORT_OK;
}

reelport_error reelport_read_video(reelport_session* session, int index, void* buffer, size_t capacity,
                                   reelport_frame* frame) {
    if (!session || !buffer || !frame)
        return fail(REELPORT_ERROR_ARGUMENT, "%s is null", !session ? "session" : !buffer ? "buffer" : "frame");
    if (reelport_error error = session->requireReadable(index, REELPORT_STREAM_VIDEO, capacity)) return error;
    const reelport_video_format& format = session->stream(index).video;
    reel::host::VideoReadReply read = session->host->readVideo(index);
    if (reelport_error error = session->delivered(read, index, REELPORT_STREAM_VIDEO, "ReadVideo")) return error;
    if (!read.data || static_cast<std::size_t>(read.size) != format.frame_bytes)
        return fail(REELPORT_ERROR_SERVER, "reelport delivered a frame of %d bytes; %dx%d takes %zu", read.size,
                    format.width, format.height, format.frame_bytes);
    // reelport's rows run bottom-up, as in a Windows DIB; this interface promises top-down.
    const std::size_t rowBytes = static_cast<std::size_t>(format.width) * 4;
    const std::size_t rows = static_cast<std::size_t>(format.height);
    auto* out = static_cast<unsigned char*>(buffer);
    for (std::size_t row = 0; row < rows; ++row)
        std::memcpy(out + row * rowBytes, read.data + (rows - 1 - row) * rowBytes, rowBytes);
    frame->time = read.time;
    frame->bytes = format.frame_bytes;
    return REELPORT_OK;
}

reelport_error reelport_read_audio(reelport_session* session, int index, void* buffer, size_t capacity,
                                   reelport_chunk* chunk) {
    if (!session || !buffer || !chunk)
        return fail(REELPORT_ERROR_ARGUMENT, "%s is null", !session ? "session" : !buffer ? "buffer" : "chunk");
    if (reelport_error error = session->requireReadable(index, REELPORT_STREAM_AUDIO, capacity)) return error;
    const reelport_audio_format& format = session->stream(index).audio;
    reel::host::AudioReadReply read = session->host->readAudio(index);
    if (reelport_error error = session->delivered(read, index, REELPORT_STREAM_AUDIO, "ReadAudio")) return error;
    if (!read.data || read.size < 0 || static_cast<std::size_t>(read.size) > format.chunk_bytes ||
        read.sampleFrames < 0 || read.size != read.sampleFrames * 4)
        return fail(REELPORT_ERROR_SERVER, "reelport delivered a chunk of %d bytes for %d sample frames", read.size,
                    read.sampleFrames);
    std::memcpy(buffer, read.data, static_cast<std::size_t>(read.size));
    chunk->time = read.time;
    chunk->sample_frames = read.sampleFrames;
    chunk->bytes = static_cast<std::size_t>(read.size);
    return REELPORT_OK;
}

reelport_error reelport_seek(reelport_session* session, double seconds) {
    if (!session) return fail(REELPORT_ERROR_ARGUMENT, "session is null");
    if (!std::isfinite(seconds) || seconds < 0)
        return fail(REELPORT_ERROR_ARGUMENT, "cannot seek to %g s: a time is a finite number >= 0", seconds);
    if (reelport_error error = session->requireFile()) return error;
    return guarded([&] {
        Reply sought = session->host->seek(seconds);
        if (!sought.ok()) return session->failed(sought, "Seek");
        // reelport keeps a reader at its end after a seek; a new one reads from there. An audio
        // reader may be at its end from its last chunk on, before a read has said so.
        for (int index = 0; index < session->streamCount; ++index) {
            const StreamState& stream = session->stream(index);
            if (!stream.readerMade) continue;
            bool atEnd = stream.ended;
            if (!atEnd) {
                bool video = stream.type == REELPORT_STREAM_VIDEO;
                reel::host::AtEndReply end =
                    video ? session->host->videoIsAtEnd(index) : session->host->audioIsAtEnd(index);
                if (!end.ok()) return session->failed(end, video ? "VideoIsAtEnd" : "AudioIsAtEnd");
                atEnd = end.atEnd != 0;
            }
            if (!atEnd) continue;
            if (reelport_error error = session->makeReader(index)) return error;
        }
        return REELPORT_OK;
    });
}

}  // extern "C"
