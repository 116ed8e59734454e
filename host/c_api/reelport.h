/* reelport's C interface: imports video and audio from media files through reelport.
 *
 * A session is one running reelport (which starts its decoder worker reeldeck itself). Open
 * one file at a time in it, list its streams, make a reader for each stream you want, read
 * video frames and audio chunks into your own buffers with their time stamps, seek, close
 * the file, and end the session. A thin layer over the C++ host library (host_session.h).
 *
 *   reelport_session* session;
 *   if (reelport_session_start(NULL, &session) != REELPORT_OK) { report; }
 *   reelport_open(session, "clip.mp4");
 *   reelport_create_reader(session, 0);
 *   reelport_read_video(session, 0, buffer, capacity, &frame);
 *   reelport_session_end(session);
 *
 * Failures: every call that can fail answers a reelport_error; REELPORT_OK (0) is success.
 * reelport_error_text() names a code; reelport_last_error_message() tells what the last
 * failing call on the calling thread found, in words. Nothing is thrown across this
 * interface and no call aborts the process on bad input; only a session pointer must be one
 * that reelport_session_start gave and reelport_session_end has not freed.
 *
 * Ownership: the session owns everything it makes. Buffers and out-parameters belong to the
 * caller; a call writes into them only while it runs and keeps no pointer to them.
 *
 * Pictures: BGRA, 4 bytes per pixel (blue, green, red, then a byte that carries nothing),
 * rows of width x 4 bytes without gaps, TOP ROW FIRST (the C layer turns the bottom-up
 * frames of reelport's protocol over while it copies them). Sound: 16-bit signed
 * little-endian samples, two channels interleaved (left, right), at the stream's rate; a
 * chunk holds a tenth of a second (rate / 10 sample frames), the last one may be shorter.
 * Times are seconds from the start of the file, which both streams share: frame n of a
 * video stream is stamped n / frame_rate, a chunk whose first sample frame is s is stamped
 * s / sample_rate.
 *
 * Threads: a session is used by one thread at a time (calls on one session are not
 * synchronised); different sessions may be used from different threads at once.
 * reelport_last_error_message() is kept per thread. Calls block until reelport answers, each
 * answer bounded by the session's time-out (reelport_set_timeout, 30 s by default); a
 * reelport that dies is noticed within about 10 ms.
 *
 * Processes: the session owns its reelport; reelport_session_end() asks it to quit, kills
 * it when it does not answer within 5 s or has not ended 5 s after answering (at once while
 * an answer that timed out is missing), and removes the shared memory and semaphores the
 * session made. Do not set SIGCHLD to SIG_IGN in a process that uses sessions: reelport is
 * waited for as a child. A session belongs to the process that started it: in a child made by
 * fork() every call on it answers REELPORT_ERROR_OTHER_PROCESS and sends nothing, and
 * reelport_session_end() in the child frees the child's copy alone, leaving the parent's
 * reelport, shared memory and semaphores as they are. A child starts sessions of its own.
 */
#ifndef REELPORT_REELPORT_H
#define REELPORT_REELPORT_H

#include <stddef.h>

#include "reelport/version.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define REELPORT_API __attribute__((visibility("default")))
#else
#define REELPORT_API
#endif

/* One running reelport and the file open in it. Opaque; made by reelport_session_start,
 * freed by reelport_session_end. */
typedef struct reelport_session reelport_session;

typedef enum reelport_error {
    REELPORT_OK = 0,
    /* A null pointer, an empty server path, a time that is not a finite number of seconds
     * >= 0, a time-out <= 0, a path of 260 bytes or more. */
    REELPORT_ERROR_ARGUMENT = 1,
    /* The file does not exist, is not a regular file, or cannot be read. */
    REELPORT_ERROR_NO_FILE = 2,
    /* reelport cannot import the file: not a media file, or nothing in it reelport decodes. */
    REELPORT_ERROR_NOT_IMPORTABLE = 3,
    /* No stream at that index, a stream of the other kind, or no reader made for it. */
    REELPORT_ERROR_BAD_STREAM = 4,
    /* The stream has ended: nothing more to read until a seek. */
    REELPORT_ERROR_END = 5,
    /* No file is open in the session: none was opened, or it was closed. */
    REELPORT_ERROR_CLOSED = 6,
    /* The caller's buffer is smaller than the format's frame_bytes or chunk_bytes. */
    REELPORT_ERROR_BUFFER_TOO_SMALL = 7,
    /* reelport could not be started, ended without an answer, or refused a command. */
    REELPORT_ERROR_SERVER = 8,
    /* reelport gave no answer within the time-out. The session waits for that answer before
     * it sends anything else; end the session to give up on it. */
    REELPORT_ERROR_TIMEOUT = 9,
    /* Memory ran out in this process. */
    REELPORT_ERROR_NO_MEMORY = 10,
    /* The session belongs to another process: this one is a child that fork() made. */
    REELPORT_ERROR_OTHER_PROCESS = 11
} reelport_error;

typedef enum reelport_stream_type { REELPORT_STREAM_VIDEO = 1, REELPORT_STREAM_AUDIO = 2 } reelport_stream_type;

typedef struct reelport_video_format {
    int width;             /* pixels of the delivered frames, at most 1920 */
    int height;            /* at most 1080 */
    double frame_rate;     /* frames per second */
    double frame_duration; /* seconds per frame */
    int aspect_x;          /* display aspect ratio aspect_x : aspect_y */
    int aspect_y;
    size_t frame_bytes; /* width x height x 4: the buffer a frame needs */
} reelport_video_format;

/* The size of each text of reelport_video_colour, its NUL included. */
#define REELPORT_COLOUR_TEXT_SIZE 32

/* The colour facts of a video stream, as its decoder finds them in the file, and what the
 * import does with them. Texts are NUL-terminated; a fact the file does not tell is "unknown". */
typedef struct reelport_video_colour {
    char matrix[REELPORT_COLOUR_TEXT_SIZE];    /* FFmpeg's name of the YUV matrix: "bt709", "bt470bg", ... */
    char range[REELPORT_COLOUR_TEXT_SIZE];     /* "limited", "full" or "unknown" */
    char primaries[REELPORT_COLOUR_TEXT_SIZE]; /* FFmpeg's name: "bt709", "bt2020", ... */
    char transfer[REELPORT_COLOUR_TEXT_SIZE];  /* FFmpeg's name: "bt709", "smpte2084" (PQ), "arib-std-b67" (HLG) */
    int bit_depth;                             /* bits per component of the decoded pictures; 0 when unknown */
    /* How the pictures become BGRA: "BT.601 limited", "BT.709 full", ..., "tone-mapped from PQ",
     * "tone-mapped from HLG"; untagged pictures are converted as "BT.601 limited". */
    char conversion[REELPORT_COLOUR_TEXT_SIZE];
} reelport_video_colour;

typedef struct reelport_audio_format {
    int sample_rate;     /* sample frames per second */
    int channels;        /* 2 */
    int bits_per_sample; /* 16 */
    size_t chunk_bytes;  /* the largest chunk: (sample_rate / 10) x 4 bytes */
} reelport_audio_format;

typedef struct reelport_frame {
    double time;  /* seconds */
    size_t bytes; /* written into the buffer: the format's frame_bytes */
} reelport_frame;

typedef struct reelport_chunk {
    double time;       /* of the first sample frame, seconds */
    int sample_frames; /* in the buffer */
    size_t bytes;      /* written into the buffer: sample_frames x 4 */
} reelport_chunk;

/* What became of one time of a batch (reelport_read_frames_at). */
typedef struct reelport_batch_entry {
    reelport_error error; /* REELPORT_OK: the entry's frame is in the buffer; else why not */
    double time;          /* the frame's time stamp, seconds; 0 when no frame came */
} reelport_batch_entry;

/* The library's version, "MAJOR.MINOR.PATCH" (REELPORT_VERSION_STRING of the library that
 * was loaded, which may be newer than the header). Static text. */
REELPORT_API const char* reelport_version(void);

/* The name of `error`, such as "REELPORT_ERROR_END", and a line on what it means. Static text,
 * never null; an unknown code gives "unknown error". */
REELPORT_API const char* reelport_error_text(reelport_error error);

/* What the last failing call on this thread found, in words ("cannot read clip.mp4: No such
 * file or directory"), also a batch whose entries failed; "" when no call has failed on this
 * thread. Valid until the next call on this thread. */
REELPORT_API const char* reelport_last_error_message(void);

/* Starts reelport and makes a session for it in *session (null on failure). `server_path`
 * names the reelport program; null looks for it, in this order: the REELPORT_SERVER
 * environment variable; the reelport installed with this library (its bin folder beside the
 * library's folder, as `cmake --install` and the package lay them out); reelport beside the
 * running program. */
REELPORT_API reelport_error reelport_session_start(const char* server_path, reelport_session** session);

/* Quits reelport (killing it when it does not end within 5 s), removes the session's shared
 * memory and semaphores and frees the session. Null does nothing. */
REELPORT_API void reelport_session_end(reelport_session* session);

/* How long one answer of reelport may take, in milliseconds (> 0). Decoding after a seek
 * starts at a key frame, which takes seconds for long GOPs of large pictures. */
REELPORT_API reelport_error reelport_set_timeout(reelport_session* session, int milliseconds);

/* reelport's process id, or -1 when it is not running. */
REELPORT_API int reelport_server_pid(const reelport_session* session);

/* Opens the file at `path` (at most 259 bytes, passed on as bytes), closing any file open in
 * the session first. On success the file's streams are listed and no reader exists yet. */
REELPORT_API reelport_error reelport_open(reelport_session* session, const char* path);

/* Closes the open file: its readers are gone and calls that need a file answer
 * REELPORT_ERROR_CLOSED until the next reelport_open. Closing with no file open does nothing. */
REELPORT_API reelport_error reelport_close(reelport_session* session);

/* The file's duration in seconds. */
REELPORT_API reelport_error reelport_get_duration(reelport_session* session, double* seconds);

/* How many streams the file has (1 or 2: the video stream first, then the audio stream), and
 * the type of the stream at `index`, 0 to count - 1. */
REELPORT_API reelport_error reelport_get_stream_count(reelport_session* session, int* count);
REELPORT_API reelport_error reelport_get_stream_type(reelport_session* session, int index, reelport_stream_type* type);

/* Makes the reader of the stream at `index`: its reads start at the file's start, or at the
 * last seek. A reader that has not ended is kept as it is. */
REELPORT_API reelport_error reelport_create_reader(reelport_session* session, int index);

/* The format of a video or audio stream whose reader exists. */
REELPORT_API reelport_error reelport_get_video_format(reelport_session* session, int index,
                                                      reelport_video_format* format);
REELPORT_API reelport_error reelport_get_audio_format(reelport_session* session, int index,
                                                      reelport_audio_format* format);

/* The colour facts of a video stream whose reader exists. */
REELPORT_API reelport_error reelport_get_video_colour(reelport_session* session, int index,
                                                      reelport_video_colour* colour);

/* Reads the next frame of the video stream at `index` into `buffer` (top row first), which
 * holds `capacity` bytes, at least the format's frame_bytes; *frame tells its time and size.
 * REELPORT_ERROR_END once the stream has ended (and on every read after, until a seek). */
REELPORT_API reelport_error reelport_read_video(reelport_session* session, int index, void* buffer, size_t capacity,
                                                reelport_frame* frame);

/* Reads the next chunk of the audio stream at `index` into `buffer`, which holds `capacity`
 * bytes, at least the format's chunk_bytes; *chunk tells its time and size.
 * REELPORT_ERROR_END once the stream has ended (and on every read after, until a seek). */
REELPORT_API reelport_error reelport_read_audio(reelport_session* session, int index, void* buffer, size_t capacity,
                                                reelport_chunk* chunk);

/* Moves every reader of the file to `seconds` (>= 0): the next frame is the one showing then,
 * frame round(seconds x frame_rate), and the next chunk starts with sample frame
 * round(seconds x sample_rate), both exactly as a read from the start delivers them. Readers
 * that had ended read again. A time past the end leaves the readers at their end. */
REELPORT_API reelport_error reelport_seek(reelport_session* session, double seconds);

/* A batch: the frame showing at each of `count` times of the video stream at `index`, in one
 * call. Frame i goes into `buffer` at i x frame_bytes (top row first, as reelport_read_video
 * writes it); `capacity` is at least count x frame_bytes. entries[i] tells what became of
 * times[i]: REELPORT_OK with the frame's time stamp, or REELPORT_ERROR_ARGUMENT for a time
 * that is not a finite number >= 0, REELPORT_ERROR_END for a time past the last frame,
 * REELPORT_ERROR_SERVER where reelport delivered another frame than the one asked for; the
 * other entries are delivered all the same, and an entry that failed leaves its part of the
 * buffer as it was. reelport_last_error_message() then names the entries that failed.
 *
 * Each frame is the frame, byte for byte and with the stamp, that reelport_seek() to its time
 * and a read deliver. The frames are read in time order, each once however many times name
 * it (a time repeated, or two times on one frame), with a seek only where a frame is not the
 * next one of the reader, so that times close together cost little more than reading on.
 *
 * The call itself fails only where the batch cannot be done: REELPORT_ERROR_ARGUMENT (a null
 * pointer where count > 0), REELPORT_ERROR_BAD_STREAM, REELPORT_ERROR_CLOSED,
 * REELPORT_ERROR_BUFFER_TOO_SMALL and REELPORT_ERROR_OTHER_PROCESS before anything is read,
 * with every entry holding the code (when `entries` is not null); REELPORT_ERROR_SERVER and
 * REELPORT_ERROR_TIMEOUT when reelport failed on the way, with the entries not yet served
 * holding it and the others their frames. Afterwards every reader stands where the batch's
 * last seek and reads left it: seek before reading on. count 0 reads nothing. */
REELPORT_API reelport_error reelport_read_frames_at(reelport_session* session, int index, const double* times,
                                                    size_t count, void* buffer, size_t capacity,
                                                    reelport_batch_entry* entries);

#ifdef __cplusplus
}
#endif

#endif /* REELPORT_REELPORT_H */
