// The C interface over the host library's file client (file_client.h), which keeps the rules
// a host follows; this layer checks the caller's pointers and buffers, turns the client's
// results into codes and turns frames top-down. Every entry point catches whatever the C++
// side throws (only memory exhaustion can) and answers a code; the words go to a per-thread
// buffer that needs no allocation.

#include "reelport/reelport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/c_api/server_location.h"
#include "host/file_client.h"
#include "protocol/media_format.h"

namespace {

using reel::host::ClientError;
using reel::host::ClientResult;
using reel::host::FileClient;

// One buffer per thread, shared by all sessions used on it. It starts as "", which is what a
// thread reads before its first failure; a successful call normally leaves the older text
// standing.
thread_local char lastMessage[512] = "";

// Declared apart from its definition to carry the attribute: argument 2 is a printf format and its
// values start at argument 3, so the compiler checks each call's arguments against its format.
reelport_error fail(reelport_error error, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Stores the words and hands `error` back unchanged, so that callers can write `return fail(...)`.
// Text beyond 511 bytes is cut and still ends in a NUL. No value passed for a %s may point into
// lastMessage, since the text would be formatted over its own source.
reelport_error fail(reelport_error error, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(lastMessage, sizeof lastMessage, format, arguments);
    va_end(arguments);
    return error;
}

// The cases have no default, so a compiler that warns about unhandled enumerators points here when
// ClientError grows. REELPORT_ERROR_BUFFER_TOO_SMALL and REELPORT_ERROR_NO_MEMORY have no case
// because this layer finds those failures itself.
reelport_error codeOf(ClientError error) {
    switch (error) {
        case ClientError::None:
            return REELPORT_OK;
        case ClientError::Argument:
            return REELPORT_ERROR_ARGUMENT;
        case ClientError::NoFile:
            return REELPORT_ERROR_NO_FILE;
        case ClientError::NotImportable:
            return REELPORT_ERROR_NOT_IMPORTABLE;
        case ClientError::BadStream:
            return REELPORT_ERROR_BAD_STREAM;
        case ClientError::End:
            return REELPORT_ERROR_END;
        case ClientError::Closed:
            return REELPORT_ERROR_CLOSED;
        case ClientError::Server:
            return REELPORT_ERROR_SERVER;
        case ClientError::Timeout:
            return REELPORT_ERROR_TIMEOUT;
        case ClientError::OtherProcess:
            return REELPORT_ERROR_OTHER_PROCESS;
    }
    // Reached only by a value outside the cases above; it must count as a failure, never as
    // REELPORT_OK.
    return REELPORT_ERROR_SERVER;
}

// The client's result as a code, its words kept for reelport_last_error_message().
reelport_error answer(const ClientResult& result) {
    if (result.ok()) return REELPORT_OK;
    // The message goes through "%s" and is never the format itself: it may quote a path, and a
    // percent sign in it would otherwise be read as a conversion.
    return fail(codeOf(result.error), "%s", result.message.c_str());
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

// A buffer of `capacity` bytes holds `needed`.
reelport_error requireCapacity(std::size_t capacity, std::size_t needed, bool video) {
    // An exact fit is enough. For audio `needed` is the largest chunk, so a buffer that would hold
    // only a short last chunk is refused too.
    if (capacity >= needed) return REELPORT_OK;
    return fail(REELPORT_ERROR_BUFFER_TOO_SMALL, "a %s takes %s%zu bytes; the buffer holds %zu",
                video ? "frame" : "chunk", video ? "" : "up to ", needed, capacity);
}

// frame_bytes comes from FileClient and is the one size used both to check the caller's buffer and
// to place the frames of a batch. A 1920 x 1080 picture gives 1920 x 1080 x 4 = 8294400 bytes.
reelport_video_format videoFormatOf(const reel::VideoFormat& format) {
    reelport_video_format made{};
    made.width = format.width;
    made.height = format.height;
    made.frame_rate = format.frameRate;
    made.frame_duration = format.frameDuration;
    made.aspect_x = format.aspectX;
    made.aspect_y = format.aspectY;
    made.frame_bytes = FileClient::frameBytes(format);
    return made;
}

// Taking both arrays by reference keeps their sizes in the types, so a text of another length
// fails to compile instead of being read or written past its end.
template <std::size_t Size>
void copyText(char (&into)[Size], const char (&text)[reel::kColourTextSize]) {
    static_assert(Size == reel::kColourTextSize, "the C texts are the protocol's");
    std::memcpy(into, text, Size);
    // The whole array is copied, whatever follows its NUL included. Overwriting the last byte ends
    // the text even if the source filled every byte, at the price of its last character.
    into[Size - 1] = '\0';
}

reelport_video_colour videoColourOf(const reel::VideoColour& colour) {
    reelport_video_colour made{};
    copyText(made.matrix, colour.matrix);
    copyText(made.range, colour.range);
    copyText(made.primaries, colour.primaries);
    copyText(made.transfer, colour.transfer);
    made.bit_depth = colour.bitDepth;
    copyText(made.conversion, colour.conversion);
    return made;
}

// Copies a frame into `out` top row first: reelport's rows run bottom-up, as in a Windows
// DIB; this interface promises top-down.
void copyTopDown(const reel::host::ImportedFrame& frame, const reelport_video_format& format, unsigned char* out) {
    // Widened before multiplying, so that the row size and the offsets built from it are computed
    // in size_t and not in int.
    const std::size_t rowBytes = static_cast<std::size_t>(format.width) * reel::kBytesPerPixel;
    const std::size_t rows = static_cast<std::size_t>(format.height);
    // Output row `row` comes from source row rows - 1 - row. With 3 rows of 8 bytes, output
    // offsets 0, 8 and 16 are filled from source offsets 16, 8 and 0. The two buffers must not
    // overlap.
    for (std::size_t row = 0; row < rows; ++row)
        std::memcpy(out + row * rowBytes, frame.data + (rows - 1 - row) * rowBytes, rowBytes);
}

// Sets every entry of a batch to `error` and answers it.
reelport_error failBatch(reelport_batch_entry* entries, std::size_t count, reelport_error error) {
    // `entries` may be null here, because a null `entries` is itself one of the failures reported
    // through this function.
    if (entries)
        for (std::size_t i = 0; i < count; ++i) entries[i] = reelport_batch_entry{error, 0.0};
    return error;
}

// The words for a batch that went through but whose entries failed: how many, and the first
// few of them, as far as the message's buffer goes.
void describeFailedEntries(const std::vector<ClientResult>& results) {
    // The failures are counted in a pass of their own because the total opens the text, while the
    // loop below may stop before it has named them all.
    std::size_t failed = 0;
    for (const ClientResult& result : results)
        if (!result.ok()) ++failed;
    if (failed == 0) return;
    // With three times of which the second failed, the text becomes "1 of 3 times gave no frame:
    // entry 1: ..." and then that entry's message; entries are numbered from 0 like the caller's
    // array.
    std::string text = std::to_string(failed) + " of " + std::to_string(results.size()) + " times gave no frame:";
    for (std::size_t i = 0; i < results.size() && text.size() < sizeof lastMessage; ++i)
        if (!results[i].ok()) text += " entry " + std::to_string(i) + ": " + results[i].message + ";";
    // Drops the last semicolon. At least one entry failed, and the opening words are far shorter
    // than the buffer, so the loop has added at least one "...;" by now.
    text.pop_back();
    // Called only to store the words: the batch itself succeeded, and the returned code is
    // dropped.
    fail(REELPORT_OK, "%s", text.c_str());
}

// chunk_bytes is the upper limit of a chunk, not the size of each one. At 48000 sample frames per
// second it is 4800 x 4 = 19200 bytes.
reelport_audio_format audioFormatOf(const reel::AudioFormat& format) {
    reelport_audio_format made{};
    made.sample_rate = format.sampleRate;
    made.channels = format.channels;
    made.bits_per_sample = format.bitsPerSample;
    made.chunk_bytes = FileClient::chunkBytes(format);
    return made;
}

}  // namespace

// Defined outside the unnamed namespace because it completes the type that the C header declares.
struct reelport_session {
    // Never null in a session handed out: reelport_session_start builds one only around a client
    // that started. The other entry points rely on this and use the pointer without checking it.
    std::unique_ptr<reel::host::FileClient> client;
};

extern "C" {

// The macro is expanded when the library is compiled, so a host built with another header still
// learns the version of the library it loaded.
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
        case REELPORT_ERROR_OTHER_PROCESS:
            return "REELPORT_ERROR_OTHER_PROCESS: the session belongs to another process";
    }
    // C callers can pass any integer as a reelport_error, so values outside the cases get a text
    // as well.
    return "unknown error";
}

// Returns the thread's buffer itself, not a copy: the next failure on the thread rewrites the text
// behind the pointer. A caller that wants to keep it must copy it.
const char* reelport_last_error_message(void) { return lastMessage; }

reelport_error reelport_session_start(const char* server_path, reelport_session** session) {
    // Checked on its own, ahead of the rest, because the next line writes through the pointer;
    // from there on each failure leaves the caller's handle null.
    if (!session) return fail(REELPORT_ERROR_ARGUMENT, "session is null");
    *session = nullptr;
    if (server_path && !*server_path) return fail(REELPORT_ERROR_ARGUMENT, "server_path is empty");
    return guarded([&] {
        reel::host::SessionOptions options;
        // Runs inside guarded() because building the path can allocate.
        options.serverPath = reel::c_api::serverPathFor(server_path);
        ClientResult result;
        auto client = reel::host::FileClient::start(options, result);
        // A null client is the sign of failure, and `result` holds the reason. If the allocation
        // on the next line throws instead, the unique_ptr still destroys the client that was
        // started.
        if (!client) return answer(result);
        *session = new reelport_session{std::move(client)};
        return REELPORT_OK;
    });
}

// Deleting the session destroys its client through the unique_ptr. Deleting null has no effect, so
// no check is needed.
void reelport_session_end(reelport_session* session) { delete session; }

reelport_error reelport_set_timeout(reelport_session* session, int milliseconds) {
    if (!session) return fail(REELPORT_ERROR_ARGUMENT, "session is null");
    // A refused value returns before the client is touched, so the time-out set earlier stays in
    // force.
    if (milliseconds <= 0) return fail(REELPORT_ERROR_ARGUMENT, "time-out of %d ms: it must be above 0", milliseconds);
    session->client->setResponseTimeout(milliseconds);
    return REELPORT_OK;
}

// A null session gives -1 without storing a message, unlike the calls that answer a code.
int reelport_server_pid(const reelport_session* session) { return session ? session->client->serverPid() : -1; }

reelport_error reelport_open(reelport_session* session, const char* path) {
    // One test covers both pointers: a session that is not null means `path` was the null one.
    // When both are null, the session is named.
    if (!session || !path) return fail(REELPORT_ERROR_ARGUMENT, "%s is null", session ? "path" : "session");
    return guarded([&] { return answer(session->client->open(path)); });
}

reelport_error reelport_close(reelport_session* session) {
    if (!session) return fail(REELPORT_ERROR_ARGUMENT, "session is null");
    return guarded([&] { return answer(session->client->close()); });
}

reelport_error reelport_get_duration(reelport_session* session, double* seconds) {
    if (!session || !seconds) return fail(REELPORT_ERROR_ARGUMENT, "%s is null", session ? "seconds" : "session");
    return guarded([&] {
        // REELPORT_OK is 0, so the condition holds only for failures. Returning here leaves
        // *seconds as the caller had it.
        if (reelport_error error = answer(session->client->requireOpen())) return error;
        *seconds = session->client->duration();
        return REELPORT_OK;
    });
}

reelport_error reelport_get_stream_count(reelport_session* session, int* count) {
    if (!session || !count) return fail(REELPORT_ERROR_ARGUMENT, "%s is null", session ? "count" : "session");
    return guarded([&] {
        if (reelport_error error = answer(session->client->requireOpen())) return error;
        *count = session->client->streamCount();
        return REELPORT_OK;
    });
}

reelport_error reelport_get_stream_type(reelport_session* session, int index, reelport_stream_type* type) {
    if (!session || !type) return fail(REELPORT_ERROR_ARGUMENT, "%s is null", session ? "type" : "session");
    return guarded([&] {
        // The index has to pass this check before streamType() is asked about it. The cast on the
        // next line passes the client's number through unchanged, so the client's stream types
        // must keep the values of reelport_stream_type.
        if (reelport_error error = answer(session->client->requireStream(index))) return error;
        *type = static_cast<reelport_stream_type>(session->client->streamType(index));
        return REELPORT_OK;
    });
}

reelport_error reelport_create_reader(reelport_session* session, int index) {
    if (!session) return fail(REELPORT_ERROR_ARGUMENT, "session is null");
    // The index is handed on unchecked; the client judges it, and its result becomes the code.
    return guarded([&] { return answer(session->client->createReader(index)); });
}

reelport_error reelport_get_video_format(reelport_session* session, int index, reelport_video_format* format) {
    if (!session || !format) return fail(REELPORT_ERROR_ARGUMENT, "%s is null", session ? "format" : "session");
    return guarded([&] {
        reel::VideoFormat video;
        // The client's own structure is filled first and converted after success, so a failed call
        // leaves *format untouched.
        if (reelport_error error = answer(session->client->videoFormat(index, video))) return error;
        *format = videoFormatOf(video);
        return REELPORT_OK;
    });
}

reelport_error reelport_get_audio_format(reelport_session* session, int index, reelport_audio_format* format) {
    if (!session || !format) return fail(REELPORT_ERROR_ARGUMENT, "%s is null", session ? "format" : "session");
    return guarded([&] {
        reel::AudioFormat audio;
        if (reelport_error error = answer(session->client->audioFormat(index, audio))) return error;
        *format = audioFormatOf(audio);
        return REELPORT_OK;
    });
}

reelport_error reelport_get_video_colour(reelport_session* session, int index, reelport_video_colour* colour) {
    if (!session || !colour) return fail(REELPORT_ERROR_ARGUMENT, "%s is null", session ? "colour" : "session");
    return guarded([&] {
        reel::VideoColour video;
        if (reelport_error error = answer(session->client->videoColour(index, video))) return error;
        *colour = videoColourOf(video);
        return REELPORT_OK;
    });
}

reelport_error reelport_read_video(reelport_session* session, int index, void* buffer, size_t capacity,
                                   reelport_frame* frame) {
    if (!session || !buffer || !frame)
        return fail(REELPORT_ERROR_ARGUMENT, "%s is null", !session ? "session" : !buffer ? "buffer" : "frame");
    return guarded([&] {
        reel::VideoFormat video;
        if (reelport_error error = answer(session->client->videoFormat(index, video))) return error;
        const reelport_video_format format = videoFormatOf(video);
        // Must come before readVideo(): a buffer that is too small is then refused without taking
        // a frame, and the caller can repeat the call with a larger one and miss nothing.
        if (reelport_error error = requireCapacity(capacity, format.frame_bytes, true)) return error;
        reel::host::ImportedFrame read;
        if (reelport_error error = answer(session->client->readVideo(index, read))) return error;
        copyTopDown(read, format, static_cast<unsigned char*>(buffer));
        frame->time = read.time;
        frame->bytes = read.bytes;
        return REELPORT_OK;
    });
}

reelport_error reelport_read_audio(reelport_session* session, int index, void* buffer, size_t capacity,
                                   reelport_chunk* chunk) {
    if (!session || !buffer || !chunk)
        return fail(REELPORT_ERROR_ARGUMENT, "%s is null", !session ? "session" : !buffer ? "buffer" : "chunk");
    return guarded([&] {
        reel::AudioFormat audio;
        if (reelport_error error = answer(session->client->audioFormat(index, audio))) return error;
        // As for video, the check precedes the read so that no chunk is lost. It asks for the
        // largest chunk because the size of the next one is known only after reading it.
        if (reelport_error error = requireCapacity(capacity, audioFormatOf(audio).chunk_bytes, false)) return error;
        reel::host::ImportedChunk read;
        if (reelport_error error = answer(session->client->readAudio(index, read))) return error;
        // Copies the chunk's own size, which is smaller for a short last chunk: 1200 sample frames
        // are 4800 bytes. The check above covers this copy as long as the client delivers no more
        // than chunkBytes().
        std::memcpy(buffer, read.data, read.bytes);
        chunk->time = read.time;
        chunk->sample_frames = read.sampleFrames;
        chunk->bytes = read.bytes;
        return REELPORT_OK;
    });
}

reelport_error reelport_read_frames_at(reelport_session* session, int index, const double* times, size_t count,
                                       void* buffer, size_t capacity, reelport_batch_entry* entries) {
    // With a count of 0 the three arrays may be null, since nothing is read from or written to
    // them; the session is required even then.
    if (!session || (count > 0 && (!times || !buffer || !entries)))
        return failBatch(entries, count,
                         fail(REELPORT_ERROR_ARGUMENT, "%s is null",
                              !session  ? "session"
                              : !times  ? "times"
                              : !buffer ? "buffer"
                                        : "entries"));
    return guarded([&] {
        reel::VideoFormat video;
        if (reelport_error error = answer(session->client->videoFormat(index, video)))
            return failBatch(entries, count, error);
        const reelport_video_format format = videoFormatOf(video);
        // Dividing avoids count x frame_bytes, which could overflow for a huge count and let a
        // small buffer pass. Rounding down does no harm: for 3 frames of 8294400 bytes, a capacity
        // of 24883199 gives 8294399 and is refused, while 24883200 passes.
        if (count > 0 && capacity / count < format.frame_bytes)
            return failBatch(
                entries, count,
                fail(REELPORT_ERROR_BUFFER_TOO_SMALL, "%zu frames take %zu bytes each; the buffer holds %zu bytes",
                     count, format.frame_bytes, capacity));
        auto* out = static_cast<unsigned char*>(buffer);
        std::vector<ClientResult> results;
        // The client hands each frame it reads to the callback together with the indices of the
        // times that named it. Results for the single times go to `results`, while `batch` tells
        // whether the run as a whole went through.
        const ClientResult batch = session->client->readVideoAt(
            index, std::vector<double>(times, times + count),
            [&](const reel::host::ImportedFrame& frame, const std::vector<std::size_t>& asked) {
                // The frame is turned over once, into the slot of the first entry that asked for
                // it, and copied from there. If entries 1 and 2 share a frame, it is written at 1
                // x frame_bytes and then copied to 2 x frame_bytes.
                unsigned char* first = out + asked.front() * format.frame_bytes;
                copyTopDown(frame, format, first);
                for (std::size_t entry : asked) {
                    // The first slot already holds the picture, and memcpy must not be given the
                    // same memory as source and target.
                    if (entry != asked.front())
                        std::memcpy(out + entry * format.frame_bytes, first, format.frame_bytes);
                    entries[entry].time = frame.time;
                }
            },
            results);
        // Runs even when the batch failed, so that frames delivered before the failure are still
        // reported. It needs `results` to hold one item per time in either case.
        for (std::size_t i = 0; i < count; ++i) {
            entries[i].error = codeOf(results[i].error);
            // The callback sets the time only for delivered frames; clearing it here replaces
            // whatever the caller's array held for the others.
            if (!results[i].ok()) entries[i].time = 0.0;
        }
        // A failure of the whole run takes precedence, and its message is the one kept. Otherwise
        // the call answers REELPORT_OK even if entries failed, so callers must look at each
        // entry's error.
        if (!batch.ok()) return answer(batch);
        describeFailedEntries(results);
        return REELPORT_OK;
    });
}

reelport_error reelport_seek(reelport_session* session, double seconds) {
    if (!session) return fail(REELPORT_ERROR_ARGUMENT, "session is null");
    // `seconds` is passed on as given; a value the client refuses comes back as its result, like
    // any other failure.
    return guarded([&] { return answer(session->client->seek(seconds)); });
}

}  // extern "C"
