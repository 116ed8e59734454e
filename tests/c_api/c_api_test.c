/* The C interface, from C99: every call on the real reelport and the media fixtures, and
 * every error code on the input that gives it. One case per run: `c_api_test CASE`. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "reelport/reelport.h"

/* Failed checks are counted here and do not stop the case, so one run can report several. main
   turns the count into the exit status. It is a plain int without a lock, so readOnThread reports
   through its return value and leaves the count to the main thread. */
static int failures = 0;

/* The condition is evaluated once and the message arguments only on a failure, so an argument may
   describe state that matters just then. The do/while (0) makes the macro one statement, which
   lets it stand as the body of an unbraced for or if. */
#define CHECK(condition, ...)                                               \
    do {                                                                    \
        if (!(condition)) {                                                 \
            ++failures;                                                     \
            fprintf(stderr, "line %d: failed: %s: ", __LINE__, #condition); \
            fprintf(stderr, __VA_ARGS__);                                   \
            fputc('\n', stderr);                                            \
        }                                                                   \
    } while (0)

/* `call` answers `expected`, and a failure's message holds `fragment`. */
#define EXPECT(call, expected, fragment) expectCode((call), (expected), (fragment), #call, __LINE__)

/* The answers are compared after the call has run: `got` is an argument, so the library's last
   message already belongs to that call when the body reads it. Returns 1 when code and message
   both fit and 0 otherwise, which lets callers skip checks on results that were never filled in. */
static int expectCode(reelport_error got, reelport_error expected, const char* fragment, const char* text, int line) {
    if (got != expected) {
        ++failures;
        fprintf(stderr, "line %d: %s gave %s (message: %s); expected %s\n", line, text, reelport_error_text(got),
                reelport_last_error_message(), reelport_error_text(expected));
        return 0;
    }
    /* When REELPORT_OK is expected the fragment is ignored, so such calls pass "". For an expected
       failure the fragment has to occur somewhere in the message, not make up the whole of it. */
    if (expected != REELPORT_OK && !strstr(reelport_last_error_message(), fragment)) {
        ++failures;
        fprintf(stderr, "line %d: %s: message \"%s\" lacks \"%s\"\n", line, text, reelport_last_error_message(),
                fragment);
        return 0;
    }
    return 1;
}

/* Four buffers are handed out in turn, so a result stays good through the next three calls and the
   fifth call overwrites the first. Callers need not free anything, but must not keep a path for
   long. */
static const char* fixture(const char* name) {
    static char paths[4][512];
    static int next = 0;
    char* path = paths[next++ % 4];
    /* `path` is a pointer, so the limit has to come from the array: sizeof paths[0] is 512, while
       sizeof path would be the size of a pointer. */
    snprintf(path, sizeof paths[0], "%s/%s", REEL_FIXTURE_DIR, name);
    return path;
}

/* Folds each byte into 64 bits, in order, so both a changed byte and two swapped ones normally
   change the result. Digests are compared just with others made by this function in the same run. */
static uint64_t digest(const unsigned char* bytes, size_t count) {
    uint64_t hash = 1469598103934665603u; /* FNV-1a */
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211u;
    return hash;
}

/* Stamps such as 3 / 25.0 need not be exact binary fractions, so they are compared with a
   tolerance. At 1e-9 s it is far below one sample frame (about 0.00002 s at 48000 Hz), so a stamp
   that is one sample off still fails. */
static int near(double a, double b) { return fabs(a - b) < 1e-9; }

/* Starts a session with the default server. Without one the rest of a case has nothing to work on,
   so a failure ends the whole test program with 1 instead of being counted. The caller ends the
   session. */
static reelport_session* started(void) {
    reelport_session* session = NULL;
    if (!EXPECT(reelport_session_start(NULL, &session), REELPORT_OK, "")) exit(1);
    return session;
}

/* A session with `name` open and a reader for both its streams. The fixtures used here have
 * 320x240 pictures at 25 frames/s as stream 0 and 48000 Hz sound as stream 1. */
static reelport_session* openedWithReaders(const char* name) {
    /* A failed start or open exits, while a failed reader is counted and the session is still
       returned. The caller owns the session and ends it. */
    reelport_session* session = started();
    if (!EXPECT(reelport_open(session, fixture(name)), REELPORT_OK, "")) exit(1);
    EXPECT(reelport_create_reader(session, 0), REELPORT_OK, "");
    EXPECT(reelport_create_reader(session, 1), REELPORT_OK, "");
    return session;
}

/* Enum constants, because C does not accept a const int as the size of a static array. A frame
   takes 320 x 240 x 4 = 307200 bytes, and a chunk 4800 x 4 = 19200 bytes, a tenth of a second at
   48000 Hz. The two maxima leave room above the longest file read this way: 100 frames and just
   over 4 s of sound. */
enum { kFrameBytes = 320 * 240 * 4, kChunkBytes = 4800 * 4, kMaxFrames = 200, kMaxSampleFrames = 48000 * 5 };

/* What a read from the start delivers: a digest per frame and all the sound. */
typedef struct Decode {
    /* Also the index of the next digest to be written, so entries from this number on are not part
       of the decode. */
    int frames;
    /* Digests stand in for the pictures: 200 of them take 1600 bytes, where the frames themselves
       would take 200 x 307200, about 61 MB. */
    uint64_t frameDigest[kMaxFrames];
    /* Counted in sample frames, not bytes: one is 4 bytes, so sample frame s begins at byte s * 4
       of `sound`. */
    long sampleFrames;
    /* Kept whole and not as digests, because a chunk after a seek may begin at a sample frame
       where no chunk of the first read began. Allocated by newDecode and released by freeDecode. */
    unsigned char* sound; /* kMaxSampleFrames x 4 bytes */
} Decode;

/* Static because 307200 bytes are a lot for a stack frame. The cases share it, and it holds just
   the latest frame read, so anything needed later has to be taken from it, as a digest, before the
   next read. */
static unsigned char frameBuffer[kFrameBytes];

/* Reads the video to its end and then the audio to its end, and leaves both streams ended. The
   session must stand at the start of its file with readers on streams 0 and 1, as stamps are
   checked counting from 0. The counters are reset, so one Decode can serve for several files in
   turn. */
static void readAll(reelport_session* session, Decode* decode) {
    reelport_frame frame;
    reelport_error error;
    decode->frames = 0;
    while ((error = reelport_read_video(session, 0, frameBuffer, sizeof frameBuffer, &frame)) == REELPORT_OK) {
        CHECK(decode->frames < kMaxFrames, "too many frames");
        /* Stops before frameDigest would be written past its end. `error` is still REELPORT_OK
           then, so the check for the end below fails as well. */
        if (decode->frames >= kMaxFrames) break;
        /* The stamp must follow from the frame's number alone: frame 38 has to say 38 / 25 = 1.52
           s. A frame that is dropped or repeated shifts the ones after it and shows up here. */
        CHECK(near(frame.time, decode->frames / 25.0), "frame %d stamped %.9f", decode->frames, frame.time);
        CHECK(frame.bytes == kFrameBytes, "frame of %zu bytes", frame.bytes);
        decode->frameDigest[decode->frames++] = digest(frameBuffer, frame.bytes);
    }
    EXPECT(error, REELPORT_ERROR_END, "video stream has ended");
    /* An ended stream has to answer the end again on a further read, not fail in another way or
       start over. */
    EXPECT(reelport_read_video(session, 0, frameBuffer, sizeof frameBuffer, &frame), REELPORT_ERROR_END, "ended");

    reelport_chunk chunk;
    unsigned char buffer[kChunkBytes];
    decode->sampleFrames = 0;
    while ((error = reelport_read_audio(session, 1, buffer, sizeof buffer, &chunk)) == REELPORT_OK) {
        /* The expected stamp comes from the sample frames counted so far, so a gap or an overlap
           between two chunks shows in the next stamp. */
        CHECK(near(chunk.time, (double)decode->sampleFrames / 48000.0), "chunk at %ld stamped %.9f",
              decode->sampleFrames, chunk.time);
        CHECK(chunk.bytes == (size_t)chunk.sample_frames * 4, "%zu bytes for %d", chunk.bytes, chunk.sample_frames);
        /* The last chunk may be shorter than 4800 sample frames but not empty: an empty chunk
           answered with OK would keep this loop from moving on. */
        CHECK(chunk.sample_frames > 0 && chunk.sample_frames <= 4800, "chunk of %d", chunk.sample_frames);
        /* Checked before the copy, so `sound` is never overrun. No message is needed here: the
           loop leaves with `error` at REELPORT_OK, and the expectation of the end below fails. */
        if (decode->sampleFrames + chunk.sample_frames > kMaxSampleFrames) break;
        memcpy(decode->sound + decode->sampleFrames * 4, buffer, chunk.bytes);
        decode->sampleFrames += chunk.sample_frames;
    }
    EXPECT(error, REELPORT_ERROR_END, "audio stream has ended");
}

/* After a seek to `seconds`, the next frame and chunk are those a read from the start has there,
 * byte for byte (on files whose audio decodes alike from anywhere: not AAC, whose noise
 * substitution draws from a generator that a seek resets). */
static void expectAt(reelport_session* session, const Decode* decode, double seconds) {
    /* One seek moves both streams, so the frame and the chunk read below are both checked against
       it. `decode` must come from readAll on the same file. */
    EXPECT(reelport_seek(session, seconds), REELPORT_OK, "");
    /* Rounds to the nearest frame: 2.019 s x 25 = 50.475, plus 0.5 and rounded down gives 50, so
       frame 50 stamped 2.0 s is expected. */
    int n = (int)floor(seconds * 25 + 0.5);
    reelport_frame frame;
    if (EXPECT(reelport_read_video(session, 0, frameBuffer, sizeof frameBuffer, &frame), REELPORT_OK, "")) {
        CHECK(near(frame.time, n / 25.0), "after a seek to %.3f: frame stamped %.6f", seconds, frame.time);
        /* The range test comes first, so a time past the decoded frames fails the check instead of
           reading a digest that was never written. */
        CHECK(n < decode->frames && digest(frameBuffer, frame.bytes) == decode->frameDigest[n],
              "after a seek to %.3f: not frame %d", seconds, n);
    }
    /* Sound is found to the sample frame and not to the start of a chunk: 1.52 s x 48000 = 72960,
       which is no multiple of 4800. */
    long s = (long)floor(seconds * 48000 + 0.5);
    reelport_chunk chunk;
    unsigned char buffer[kChunkBytes];
    if (EXPECT(reelport_read_audio(session, 1, buffer, sizeof buffer, &chunk), REELPORT_OK, "")) {
        CHECK(near(chunk.time, (double)s / 48000.0), "after a seek to %.3f: chunk stamped %.6f", seconds, chunk.time);
        /* The first half keeps memcmp inside the sound that was decoded. At 2.96 s in a 3 s file,
           s is 142080 and 144000 - 142080 = 1920 sample frames remain, so a chunk longer than that
           fails without a comparison. */
        CHECK(
            s + chunk.sample_frames <= decode->sampleFrames && memcmp(buffer, decode->sound + s * 4, chunk.bytes) == 0,
            "after a seek to %.3f: not the sound from sample frame %ld", seconds, s);
    }
}

/* The result is never null, as running out of memory ends the program. The counters begin at 0
   through calloc, while the sound buffer stays unfilled until readAll writes it. Pair with
   freeDecode. */
static Decode* newDecode(void) {
    Decode* decode = calloc(1, sizeof *decode);
    if (!decode || !(decode->sound = malloc((size_t)kMaxSampleFrames * 4))) exit(1);
    return decode;
}

static void freeDecode(Decode* decode) {
    free(decode->sound);
    free(decode);
}

/* --- the cases --- */

static void everyCall(void) {
    /* The version text of the library that is linked has to match the header this test was
       compiled with. */
    CHECK(strcmp(reelport_version(), REELPORT_VERSION_STRING) == 0, "version %s", reelport_version());
    /* Listed in the order of their codes, since the loop below uses the code as the index:
       REELPORT_OK is 0 and REELPORT_ERROR_NO_MEMORY is 10. */
    const char* names[] = {"REELPORT_OK",
                           "REELPORT_ERROR_ARGUMENT",
                           "REELPORT_ERROR_NO_FILE",
                           "REELPORT_ERROR_NOT_IMPORTABLE",
                           "REELPORT_ERROR_BAD_STREAM",
                           "REELPORT_ERROR_END",
                           "REELPORT_ERROR_CLOSED",
                           "REELPORT_ERROR_BUFFER_TOO_SMALL",
                           "REELPORT_ERROR_SERVER",
                           "REELPORT_ERROR_TIMEOUT",
                           "REELPORT_ERROR_NO_MEMORY"};
    for (int code = 0; code <= 10; ++code) {
        const char* text = reelport_error_text((reelport_error)code);
        /* The colon has to follow the name directly. A prefix match alone would also accept a
           longer name that begins the same way. */
        CHECK(strncmp(text, names[code], strlen(names[code])) == 0 && text[strlen(names[code])] == ':',
              "text of %d: %s", code, text);
    }
    /* A number that is no code still has to give a text, so callers can print whatever they got. */
    CHECK(strcmp(reelport_error_text((reelport_error)99), "unknown error") == 0, "an unknown code");

    reelport_session* session = started();
    int pid = reelport_server_pid(session);
    /* Signal 0 sends nothing and just asks whether the process exists and may be signalled. */
    CHECK(pid > 0 && kill(pid, 0) == 0, "reelport's pid %d does not run", pid);
    EXPECT(reelport_set_timeout(session, 20000), REELPORT_OK, "");
    EXPECT(reelport_open(session, fixture("h264_aac.mp4")), REELPORT_OK, "");

    double duration = 0;
    int count = 0;
    reelport_stream_type types[2] = {0, 0};
    EXPECT(reelport_get_duration(session, &duration), REELPORT_OK, "");
    /* The tolerance is wide because the file's sound may run a little past the 4 s of pictures;
       see the bounds on the sample frames below. */
    CHECK(fabs(duration - 4.0) < 0.05, "duration %f", duration);
    EXPECT(reelport_get_stream_count(session, &count), REELPORT_OK, "");
    CHECK(count == 2, "%d streams", count);
    /* Stream types are answered before any reader exists, unlike the formats, which badStreams
       shows being refused without one. */
    EXPECT(reelport_get_stream_type(session, 0, &types[0]), REELPORT_OK, "");
    EXPECT(reelport_get_stream_type(session, 1, &types[1]), REELPORT_OK, "");
    CHECK(types[0] == REELPORT_STREAM_VIDEO && types[1] == REELPORT_STREAM_AUDIO, "types %d %d", types[0], types[1]);

    EXPECT(reelport_create_reader(session, 0), REELPORT_OK, "");
    EXPECT(reelport_create_reader(session, 1), REELPORT_OK, "");
    EXPECT(reelport_create_reader(session, 0), REELPORT_OK, ""); /* kept as it is */
    reelport_video_format video;
    reelport_audio_format audio;
    EXPECT(reelport_get_video_format(session, 0, &video), REELPORT_OK, "");
    /* 320:240 reduces to 4:3. The rate is compared exactly since 25 is a whole number, while 0.04
       has no exact binary form and goes through near(). */
    CHECK(video.width == 320 && video.height == 240 && video.frame_rate == 25.0 && near(video.frame_duration, 0.04) &&
              video.aspect_x == 4 && video.aspect_y == 3 && video.frame_bytes == kFrameBytes,
          "video %dx%d %f fps %f s %d:%d %zu", video.width, video.height, video.frame_rate, video.frame_duration,
          video.aspect_x, video.aspect_y, video.frame_bytes);
    EXPECT(reelport_get_audio_format(session, 1, &audio), REELPORT_OK, "");
    CHECK(audio.sample_rate == 48000 && audio.channels == 2 && audio.bits_per_sample == 16 &&
              audio.chunk_bytes == kChunkBytes,
          "audio %d Hz %d channels %d bits %zu", audio.sample_rate, audio.channels, audio.bits_per_sample,
          audio.chunk_bytes);

    Decode* decode = newDecode();
    readAll(session, decode);
    /* 4 s at 25 frames/s. */
    CHECK(decode->frames == 100, "%d frames", decode->frames);
    /* At least the full 4 s of sound, 192000 sample frames, and less than one chunk of 4800 beyond
       it: the exact length is left open for this AAC file. */
    CHECK(decode->sampleFrames >= 4 * 48000 && decode->sampleFrames < 4 * 48000 + 4800, "%ld sample frames",
          decode->sampleFrames);
    EXPECT(reelport_close(session), REELPORT_OK, "");
    /* Closing with no file open is not an error, so clean-up code may call it without asking
       first. */
    EXPECT(reelport_close(session), REELPORT_OK, "");

    /* Seeks: ended readers read again, from the frame and sample frame at the time asked for. */
    EXPECT(reelport_open(session, fixture("mjpeg.avi")), REELPORT_OK, "");
    EXPECT(reelport_create_reader(session, 0), REELPORT_OK, "");
    EXPECT(reelport_create_reader(session, 1), REELPORT_OK, "");
    readAll(session, decode);
    /* This file's sound has its exact length, 3 s or 144000 sample frames, and its frames number 3
       x 25 = 75. That makes it fit for the byte for byte comparisons in expectAt. */
    CHECK(decode->frames == 75 && decode->sampleFrames == 3 * 48000, "mjpeg.avi: %d frames, %ld sample frames",
          decode->frames, decode->sampleFrames);
    /* 1.52 s is frame 38. It goes first, right after readAll has left both readers at the end, and
       the seeks after it go backwards as well as forwards. */
    expectAt(session, decode, 1.52);
    expectAt(session, decode, 0.0);
    expectAt(session, decode, 2.96);  /* the last frame, and the last, shorter chunk */
    expectAt(session, decode, 2.019); /* between frames 50 and 51: the nearer one */
    expectAt(session, decode, 1.0);
    freeDecode(decode);

    /* Another file in the same session; an open file is closed by the next open. */
    EXPECT(reelport_open(session, fixture("h264_aac.mp4")), REELPORT_OK, "");
    /* Opened with no close in between, and the count of 1 shows that the description is the new
       file's and not the one of the file before. */
    EXPECT(reelport_open(session, fixture("video_only.mp4")), REELPORT_OK, "");
    EXPECT(reelport_get_stream_count(session, &count), REELPORT_OK, "");
    CHECK(count == 1, "video_only.mp4: %d streams", count);
    reelport_session_end(session);
    /* The process must be gone and reaped: one that had ended but was not yet reaped would still
       accept signal 0. ESRCH tells "no such process" apart from a refusal for lack of permission. */
    CHECK(kill(pid, 0) != 0 && errno == ESRCH, "reelport %d still runs after the session's end", pid);
    /* Ending a null session must do nothing, as free does with a null pointer. */
    reelport_session_end(NULL);
}

/* The end of a stream is a state that repeats until a seek leaves it. The case reaches it by
   reading, by the read after the last frame and by a seek beyond the file, and then seeks back to
   show that the readers still work. */
static void pastTheEnd(void) {
    reelport_session* session = openedWithReaders("mjpeg.avi");
    Decode* decode = newDecode();
    readAll(session, decode);
    reelport_frame frame;
    reelport_chunk chunk;
    unsigned char buffer[kChunkBytes];
    /* readAll asks for the end a second time just for the video; this does it for the audio. */
    EXPECT(reelport_read_audio(session, 1, buffer, sizeof buffer, &chunk), REELPORT_ERROR_END, "audio stream");
    /* After the last frame, the end again. */
    expectAt(session, decode, 2.96);
    EXPECT(reelport_read_video(session, 0, frameBuffer, sizeof frameBuffer, &frame), REELPORT_ERROR_END, "ended");
    /* A seek past the end leaves both at the end. */
    EXPECT(reelport_seek(session, 3.5), REELPORT_OK, "");
    EXPECT(reelport_read_video(session, 0, frameBuffer, sizeof frameBuffer, &frame), REELPORT_ERROR_END, "ended");
    EXPECT(reelport_read_audio(session, 1, buffer, sizeof buffer, &chunk), REELPORT_ERROR_END, "ended");
    /* Back from past the end: 0.4 s is frame 10 and sample frame 19200. */
    expectAt(session, decode, 0.4);
    freeDecode(decode);
    reelport_session_end(session);
}

/* Each call here breaks one rule and is otherwise in order, so the fragment shows which argument
   was blamed. The last read then proves that the refusals changed nothing in the session. */
static void badArguments(void) {
    EXPECT(reelport_session_start(NULL, NULL), REELPORT_ERROR_ARGUMENT, "session is null");
    reelport_session* session = NULL;
    /* An empty path is refused as an argument, whereas a null one asks for the default server. */
    EXPECT(reelport_session_start("", &session), REELPORT_ERROR_ARGUMENT, "server_path is empty");
    session = started();
    EXPECT(reelport_set_timeout(session, 0), REELPORT_ERROR_ARGUMENT, "above 0");
    EXPECT(reelport_set_timeout(session, -5), REELPORT_ERROR_ARGUMENT, "above 0");
    EXPECT(reelport_set_timeout(NULL, 100), REELPORT_ERROR_ARGUMENT, "session is null");
    EXPECT(reelport_open(session, NULL), REELPORT_ERROR_ARGUMENT, "path is null");
    char longPath[300];
    /* Fills 299 characters and the NUL, so the path is longer than the 259 that the message
       allows. It starts with a slash, so it is an absolute path and its length is what gets
       refused. */
    memset(longPath, 'a', sizeof longPath - 1);
    longPath[0] = '/';
    longPath[sizeof longPath - 1] = '\0';
    EXPECT(reelport_open(session, longPath), REELPORT_ERROR_ARGUMENT, "at most 259");

    EXPECT(reelport_open(session, fixture("h264_aac.mp4")), REELPORT_OK, "");
    EXPECT(reelport_create_reader(session, 0), REELPORT_OK, "");
    EXPECT(reelport_seek(session, -1.0), REELPORT_ERROR_ARGUMENT, "finite number");
    /* NAN needs a case of its own: any ordering comparison with it is false, so a test for "below
       0" alone would let it through. */
    EXPECT(reelport_seek(session, NAN), REELPORT_ERROR_ARGUMENT, "finite number");
    EXPECT(reelport_seek(session, INFINITY), REELPORT_ERROR_ARGUMENT, "finite number");
    EXPECT(reelport_get_duration(session, NULL), REELPORT_ERROR_ARGUMENT, "seconds is null");
    EXPECT(reelport_get_stream_count(session, NULL), REELPORT_ERROR_ARGUMENT, "count is null");
    EXPECT(reelport_get_stream_type(session, 0, NULL), REELPORT_ERROR_ARGUMENT, "type is null");
    EXPECT(reelport_get_video_format(session, 0, NULL), REELPORT_ERROR_ARGUMENT, "format is null");
    reelport_frame frame;
    EXPECT(reelport_read_video(session, 0, NULL, kFrameBytes, &frame), REELPORT_ERROR_ARGUMENT, "buffer is null");
    EXPECT(reelport_read_video(session, 0, frameBuffer, kFrameBytes, NULL), REELPORT_ERROR_ARGUMENT, "frame is null");
    /* The session still works. */
    EXPECT(reelport_read_video(session, 0, frameBuffer, kFrameBytes, &frame), REELPORT_OK, "");
    /* The time is exactly 0, so neither the refused seeks nor the refused reads used up a frame. */
    CHECK(frame.time == 0.0, "first frame at %f", frame.time);
    reelport_session_end(session);
}

/* Separates a path that cannot be read as a file from a file whose content cannot be used, and
   checks what a failed open leaves behind: no open file, even when one was open before, and a
   session that can open the next. */
static void badFiles(void) {
    reelport_session* session = started();
    EXPECT(reelport_open(session, fixture("no-such-file.mp4")), REELPORT_ERROR_NO_FILE, "No such file or directory");
    /* The folder exists, yet it gets the same code as a missing file; the message carries the
       difference. */
    EXPECT(reelport_open(session, REEL_FIXTURE_DIR), REELPORT_ERROR_NO_FILE, "not a regular file");
    EXPECT(reelport_open(session, fixture("random.bin")), REELPORT_ERROR_NOT_IMPORTABLE, "cannot be imported");
    double duration;
    EXPECT(reelport_get_duration(session, &duration), REELPORT_ERROR_CLOSED, "no file is open");
    /* A file that failed leaves the session usable; one that opened is closed by a failed open. */
    EXPECT(reelport_open(session, fixture("h264_aac.mp4")), REELPORT_OK, "");
    EXPECT(reelport_open(session, fixture("random.bin")), REELPORT_ERROR_NOT_IMPORTABLE, "random.bin");
    EXPECT(reelport_get_duration(session, &duration), REELPORT_ERROR_CLOSED, "no file is open");
    EXPECT(reelport_open(session, fixture("h264_aac.mp4")), REELPORT_OK, "");
    reelport_session_end(session);
}

/* Stream errors come in three sorts that share one code and differ in the message: no such stream,
   no reader on it yet, and a reader of the other kind. Buffers that are too small have their own
   code and must not cost any data. */
static void badStreams(void) {
    reelport_session* session = started();
    EXPECT(reelport_open(session, fixture("h264_aac.mp4")), REELPORT_OK, "");
    reelport_stream_type type;
    reelport_video_format video;
    reelport_audio_format audio;
    reelport_video_colour colour;
    reelport_frame frame;
    reelport_chunk chunk;
    unsigned char buffer[kChunkBytes];
    /* The file has streams 0 and 1, so 2 is the first index past them and -1 the last one before;
       the other two lie far outside. */
    const int outside[] = {-1, 2, 16, 1000};
    for (size_t i = 0; i < sizeof outside / sizeof outside[0]; ++i) {
        EXPECT(reelport_get_stream_type(session, outside[i], &type), REELPORT_ERROR_BAD_STREAM, "the file has 2");
        EXPECT(reelport_create_reader(session, outside[i]), REELPORT_ERROR_BAD_STREAM, "no stream");
        EXPECT(reelport_read_video(session, outside[i], frameBuffer, kFrameBytes, &frame), REELPORT_ERROR_BAD_STREAM,
               "no stream");
        EXPECT(reelport_get_video_colour(session, outside[i], &colour), REELPORT_ERROR_BAD_STREAM, "no stream");
    }
    /* No reader yet. */
    EXPECT(reelport_get_video_format(session, 0, &video), REELPORT_ERROR_BAD_STREAM, "has no reader");
    EXPECT(reelport_get_video_colour(session, 0, &colour), REELPORT_ERROR_BAD_STREAM, "has no reader");
    EXPECT(reelport_read_video(session, 0, frameBuffer, kFrameBytes, &frame), REELPORT_ERROR_BAD_STREAM, "no reader");
    EXPECT(reelport_read_audio(session, 1, buffer, kChunkBytes, &chunk), REELPORT_ERROR_BAD_STREAM, "no reader");
    EXPECT(reelport_create_reader(session, 0), REELPORT_OK, "");
    EXPECT(reelport_create_reader(session, 1), REELPORT_OK, "");
    /* The other kind. */
    EXPECT(reelport_get_audio_format(session, 0, &audio), REELPORT_ERROR_BAD_STREAM, "stream 0 is not audio");
    EXPECT(reelport_get_video_format(session, 1, &video), REELPORT_ERROR_BAD_STREAM, "stream 1 is not video");
    EXPECT(reelport_get_video_colour(session, 1, &colour), REELPORT_ERROR_BAD_STREAM, "stream 1 is not video");
    EXPECT(reelport_read_audio(session, 0, buffer, kChunkBytes, &chunk), REELPORT_ERROR_BAD_STREAM, "not audio");
    EXPECT(reelport_read_video(session, 1, frameBuffer, kFrameBytes, &frame), REELPORT_ERROR_BAD_STREAM, "not video");
    /* A buffer one byte short is refused before anything is read. */
    EXPECT(reelport_read_video(session, 0, frameBuffer, kFrameBytes - 1, &frame), REELPORT_ERROR_BUFFER_TOO_SMALL,
           "takes 307200 bytes");
    EXPECT(reelport_read_audio(session, 1, buffer, kChunkBytes - 1, &chunk), REELPORT_ERROR_BUFFER_TOO_SMALL,
           "up to 19200 bytes");
    /* The refused reads must not have consumed anything: the first frame and the first chunk, both
       stamped 0, are still the next to come. */
    EXPECT(reelport_read_video(session, 0, frameBuffer, kFrameBytes, &frame), REELPORT_OK, "");
    CHECK(frame.time == 0.0, "first frame after a refused read at %f", frame.time);
    EXPECT(reelport_read_audio(session, 1, buffer, kChunkBytes, &chunk), REELPORT_OK, "");
    CHECK(chunk.time == 0.0, "first chunk after a refused read at %f", chunk.time);

    /* Files with one stream: its index is 0, whichever kind it is. */
    EXPECT(reelport_open(session, fixture("video_only.mp4")), REELPORT_OK, "");
    EXPECT(reelport_create_reader(session, 1), REELPORT_ERROR_BAD_STREAM, "the file has 1");
    EXPECT(reelport_open(session, fixture("audio_mono_11025.wav")), REELPORT_OK, "");
    EXPECT(reelport_get_stream_type(session, 0, &type), REELPORT_OK, "");
    CHECK(type == REELPORT_STREAM_AUDIO, "audio_mono_11025.wav: stream 0 of type %d", type);
    EXPECT(reelport_create_reader(session, 0), REELPORT_OK, "");
    EXPECT(reelport_read_video(session, 0, frameBuffer, kFrameBytes, &frame), REELPORT_ERROR_BAD_STREAM, "not video");
    EXPECT(reelport_get_audio_format(session, 0, &audio), REELPORT_OK, "");
    /* A chunk is a tenth of a second rounded down: 11025 / 10 gives 1102 sample frames. Each takes
       4 bytes although the file is mono, because the sound is delivered as 16-bit stereo. */
    CHECK(audio.sample_rate == 11025 && audio.chunk_bytes == 1102 * 4, "%d Hz, %zu bytes", audio.sample_rate,
          audio.chunk_bytes);
    /* A buffer of exactly chunk_bytes is enough, the counterpart of the read refused above for
       being one byte short. */
    EXPECT(reelport_read_audio(session, 0, buffer, audio.chunk_bytes, &chunk), REELPORT_OK, "");
    CHECK(chunk.sample_frames == 1102 && chunk.bytes == 1102 * 4, "a chunk of %d", chunk.sample_frames);
    reelport_session_end(session);
}

/* Every call that needs a file answers CLOSED, before the first open and after a close. */
static void expectClosed(reelport_session* session) {
    /* The calls get valid pointers, full-sized buffers and plausible stream numbers, so the
       missing file is the one thing left to complain about. That also fixes the precedence: with
       no file open the answer is CLOSED and not BAD_STREAM. */
    double duration;
    int count;
    reelport_stream_type type;
    reelport_video_format video;
    reelport_audio_format audio;
    reelport_video_colour colour;
    reelport_frame frame;
    reelport_chunk chunk;
    unsigned char buffer[kChunkBytes];
    EXPECT(reelport_get_duration(session, &duration), REELPORT_ERROR_CLOSED, "no file is open");
    EXPECT(reelport_get_stream_count(session, &count), REELPORT_ERROR_CLOSED, "no file is open");
    EXPECT(reelport_get_stream_type(session, 0, &type), REELPORT_ERROR_CLOSED, "no file is open");
    EXPECT(reelport_create_reader(session, 0), REELPORT_ERROR_CLOSED, "no file is open");
    EXPECT(reelport_get_video_format(session, 0, &video), REELPORT_ERROR_CLOSED, "no file is open");
    EXPECT(reelport_get_audio_format(session, 1, &audio), REELPORT_ERROR_CLOSED, "no file is open");
    EXPECT(reelport_get_video_colour(session, 0, &colour), REELPORT_ERROR_CLOSED, "no file is open");
    EXPECT(reelport_read_video(session, 0, frameBuffer, kFrameBytes, &frame), REELPORT_ERROR_CLOSED, "no file");
    EXPECT(reelport_read_audio(session, 1, buffer, kChunkBytes, &chunk), REELPORT_ERROR_CLOSED, "no file");
    EXPECT(reelport_seek(session, 1.0), REELPORT_ERROR_CLOSED, "no file is open");
}

static void useAfterClose(void) {
    reelport_session* session = started();
    /* A session that has never opened a file has to behave like one whose file was closed. */
    expectClosed(session);
    EXPECT(reelport_open(session, fixture("h264_aac.mp4")), REELPORT_OK, "");
    EXPECT(reelport_create_reader(session, 0), REELPORT_OK, "");
    EXPECT(reelport_create_reader(session, 1), REELPORT_OK, "");
    reelport_frame frame;
    EXPECT(reelport_read_video(session, 0, frameBuffer, kFrameBytes, &frame), REELPORT_OK, "");
    EXPECT(reelport_close(session), REELPORT_OK, "");
    expectClosed(session);
    /* Reopened, the file reads from its start with new readers. */
    EXPECT(reelport_open(session, fixture("h264_aac.mp4")), REELPORT_OK, "");
    /* Readers do not survive a close, even when the same file is opened again. */
    EXPECT(reelport_read_video(session, 0, frameBuffer, kFrameBytes, &frame), REELPORT_ERROR_BAD_STREAM, "no reader");
    EXPECT(reelport_create_reader(session, 0), REELPORT_OK, "");
    EXPECT(reelport_read_video(session, 0, frameBuffer, kFrameBytes, &frame), REELPORT_OK, "");
    /* One frame was read before the close, so a position carried over would give 0.04 here. */
    CHECK(frame.time == 0.0, "after a reopen, the first frame at %f", frame.time);
    reelport_session_end(session);
}

/* Until the child `pid` has ended: a zombie until the library reaps it. */
static void waitUntilEnded(int pid) {
    /* Works for a child that has not been reaped yet. Once reaped, its entry in /proc is gone, the
       text stays empty, and the wait runs out and counts as a failure. */
    char path[64], text[512];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    for (int attempt = 0; attempt < 500; ++attempt) {
        FILE* file = fopen(path, "r");
        size_t length = file ? fread(text, 1, sizeof text - 1, file) : 0;
        if (file) fclose(file);
        text[length] = '\0';
        /* The state letter follows the program name, which stands in parentheses and may itself
           contain spaces or parentheses. Searching for the last one finds the real end of the
           name, as in "123 (a) b) Z". */
        const char* state = strrchr(text, ')');
        if (state && state[1] == ' ' && state[2] == 'Z') return;
        /* 10 ms between looks, so 500 attempts give the process about 5 s. */
        struct timespec pause = {0, 10000000};
        nanosleep(&pause, NULL);
    }
    CHECK(0, "process %d did not end", pid);
}

/* A stand-in for reelport that never attaches and ends after `seconds`; its path, until the
 * next call. */
static const char* standIn(const char* seconds) {
    static char path[64];
    /* Written anew on every call because mkstemp replaces the X's in place, and a used name would
       no longer be a valid template. */
    snprintf(path, sizeof path, "/tmp/reelport-stand-in-XXXXXX");
    int fd = mkstemp(path);
    char script[128];
    /* With exec the shell becomes sleep instead of starting it as a child, so the process the
       library started is the very one that ends after `seconds`. */
    int length = snprintf(script, sizeof script, "#!/bin/sh\nexec sleep %s\n", seconds);
    CHECK(fd >= 0 && write(fd, script, (size_t)length) == length, "cannot write %s", path);
    /* The script has to be closed before it is started: Linux refuses to execute a file that is
       open for writing. */
    close(fd);
    /* mkstemp creates the file readable and writable for its owner, but not executable. */
    chmod(path, 0700);
    return path;
}

/* A file for reelport_fake, the server with a test source (tests/server/fake_media_source.cpp),
 * that describes its source by `description`, in a folder of its own where the fake logs its
 * calls; its path, until the next call. removeFakeSource() takes the folder away. */
static const char* fakeSource(const char* description) {
    static char path[96];
    char folder[64];
    snprintf(folder, sizeof folder, "/tmp/reelport-fake-XXXXXX");
    CHECK(mkdtemp(folder) != NULL, "cannot make a folder");
    snprintf(path, sizeof path, "%s/clip.fake", folder);
    FILE* file = fopen(path, "w");
    /* fclose belongs to the check because the text may still sit in the stream's buffer, and a
       failure to write it shows just there. */
    CHECK(file && fputs(description, file) >= 0 && fclose(file) == 0, "cannot write %s", path);
    return path;
}

static void removeFakeSource(const char* path) {
    char folder[96], log[128];
    /* Copies the part of the path before the last slash, which is the folder that fakeSource made. */
    snprintf(folder, sizeof folder, "%.*s", (int)(strrchr(path, '/') - path), path);
    snprintf(log, sizeof log, "%s/calls.log", folder);
    /* The log and the source go first because rmdir takes away empty folders alone. Results are
       ignored, so a log that was never written does no harm. */
    unlink(log);
    unlink(path);
    rmdir(folder);
}

/* Goes through the ways a server can fail: it cannot be started, it is killed between two calls,
   it ends before attaching, and it ends in the middle of a request. All give the same code, so the
   fragments tell them apart. */
static void serverFailures(void) {
    /* A value that is not null, so the check below proves that the failed start wrote null itself.
       It is never dereferenced. */
    reelport_session* session = (reelport_session*)1;
    EXPECT(reelport_session_start("/nonexistent/reelport", &session), REELPORT_ERROR_SERVER, "/nonexistent/reelport");
    CHECK(session == NULL, "a failed start leaves a session");
    /* With a null server_path the library takes the server from this variable, and the message has
       to name that path. */
    setenv("REELPORT_SERVER", "/nonexistent/from-environment", 1);
    EXPECT(reelport_session_start(NULL, &session), REELPORT_ERROR_SERVER, "/nonexistent/from-environment");
    /* Taken away again because openedWithReaders below also starts its session with a null path
       and would get the bad server. */
    unsetenv("REELPORT_SERVER");

    /* reelport killed under a session: the next call says so, and so does every one after it. */
    session = openedWithReaders("h264_aac.mp4");
    int pid = reelport_server_pid(session);
    CHECK(kill(pid, SIGKILL) == 0, "cannot kill %d", pid);
    /* Being killed takes a moment. Waiting for the end makes sure that the next call meets a
       server already dead, and gives the "was not sent" message rather than the one for a request
       left unanswered. */
    waitUntilEnded(pid);
    reelport_frame frame;
    EXPECT(reelport_read_video(session, 0, frameBuffer, kFrameBytes, &frame), REELPORT_ERROR_SERVER,
           "reelport is not running; ReadVideo was not sent");
    EXPECT(reelport_seek(session, 1.0), REELPORT_ERROR_SERVER, "reelport is not running; Seek was not sent");
    /* Opening a file does not bring the server back either: the session is finished and just its
       end remains. */
    EXPECT(reelport_open(session, fixture("h264_aac.mp4")), REELPORT_ERROR_SERVER, "not running");
    reelport_session_end(session);

    /* A server that ends without attaching: the start fails, and leaves no session. */
    const char* server = standIn("0.3");
    session = (reelport_session*)1;
    EXPECT(reelport_session_start(server, &session), REELPORT_ERROR_SERVER, "ended without attaching");
    CHECK(session == NULL, "a failed start leaves a session");
    unlink(server);

    /* reelport ending while a request waits for its answer. */
    EXPECT(reelport_session_start(REEL_FAKE_SERVER, &session), REELPORT_OK, "");
    /* The fake ends while it handles the request for the file's description, so the open is the
       call that fails. The message uses the request's own name, GetSourceInfo. */
    const char* dying = fakeSource("streams 1 2\nend_in GetInfo\n");
    EXPECT(reelport_open(session, dying), REELPORT_ERROR_SERVER, "reelport ended without answering GetSourceInfo");
    reelport_session_end(session);
    removeFakeSource(dying);
}

/* The monotonic clock, since setting the system's time must not disturb a measured span. Just
   differences between two results mean anything. */
static double seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void timeOut(void) {
    reelport_session* session = NULL;
    EXPECT(reelport_session_start(REEL_FAKE_SERVER, &session), REELPORT_OK, "");
    /* EXPECT counts a failed start but does not stop the case, so the null session has to be kept
       out of the calls below. */
    if (session) {
        EXPECT(reelport_set_timeout(session, 300), REELPORT_OK, "");
        const char* slow = fakeSource("streams 1 2\npause_in GetInfo 30000\n");
        double before = seconds();
        EXPECT(reelport_open(session, slow), REELPORT_ERROR_TIMEOUT, "did not answer GetSourceInfo within 300 ms");
        double waited = seconds() - before;
        /* The lower bound lies a little under 300 ms to allow for rounding in the clocks; the
           upper one is generous for a busy machine, but still shows that the call did not wait for
           the paused answer. */
        CHECK(waited >= 0.29 && waited < 3.0, "the time-out took %.3f s", waited);
        /* A file whose description did not come is not open. */
        int count = -1;
        EXPECT(reelport_get_stream_count(session, &count), REELPORT_ERROR_CLOSED, "no file is open");
        /* The answer still missing, the end kills the server at once. */
        before = seconds();
        reelport_session_end(session);
        /* The server is still in its pause, so an end that waited for it to finish politely would
           take far longer than this. */
        CHECK(seconds() - before < 2.0, "ending took %.3f s", seconds() - before);
        removeFakeSource(slow);
    }
}

/* Two sessions on two threads at once; each thread has its own last message. */
static void* readOnThread(void* argument) {
    /* Runs a whole session on its own and returns a pointer that is not null when all went well.
       No CHECK or EXPECT is used, because both threads would then change `failures` at once. */
    const char* name = argument;
    reelport_session* session = NULL;
    /* Static, so that its address stays valid after the thread has ended. What counts is that the
       pointer is not null, not the value behind it. */
    static const int kOk = 1;
    if (reelport_session_start(NULL, &session) != REELPORT_OK) return NULL;
    /* Stops at the first step that goes wrong. The open of a missing file fails on purpose: it
       gives this thread an error message early, which the end of the stream has to replace later. */
    int good = reelport_open(session, fixture("no-such-file.mp4")) == REELPORT_ERROR_NO_FILE &&
               reelport_open(session, fixture(name)) == REELPORT_OK &&
               reelport_create_reader(session, 0) == REELPORT_OK;
    /* Room for a picture of 1920 x 1080, 8294400 bytes, so the frame size of the file need not be
       asked for. */
    unsigned char* image = malloc(1920 * 1080 * 4);
    int frames = 0;
    reelport_frame frame;
    while (good && image && reelport_read_video(session, 0, image, 1920 * 1080 * 4, &frame) == REELPORT_OK) ++frames;
    free(image);
    /* Each thread reads until its own stream ends, so its last message must speak of that end. If
       messages were shared, the other thread could have replaced it, for instance with the one
       about the missing file. */
    good = good && frames > 0 && strstr(reelport_last_error_message(), "video stream has ended") != NULL;
    reelport_session_end(session);
    return good ? (void*)&kOk : NULL;
}

static void twoThreads(void) {
    pthread_t threads[2];
    char* names[2] = {"h264_aac.mp4", "mpeg4.avi"};
    /* Both threads are started before either is joined, so that the two sessions can overlap. */
    for (int i = 0; i < 2; ++i) CHECK(pthread_create(&threads[i], NULL, readOnThread, names[i]) == 0, "thread %d", i);
    for (int i = 0; i < 2; ++i) {
        void* result = NULL;
        pthread_join(threads[i], &result);
        CHECK(result != NULL, "the session on thread %d (%s) failed", i, names[i]);
    }
}

/* --- batches --- */

/* The first byte at which two frames differ, as "row R, byte B", or "" when they are equal. */
static const char* whereFramesDiffer(const unsigned char* a, const unsigned char* b, size_t rowBytes, size_t bytes) {
    /* The text lives until the next call, and an empty one means no difference. Byte 3000 of rows
       of 1388 bytes (347 pixels x 4) is reported as row 2, byte 224. */
    static char text[64];
    text[0] = '\0';
    for (size_t i = 0; i < bytes; ++i) {
        if (a[i] == b[i]) continue;
        snprintf(text, sizeof text, "row %zu, byte %zu: %d vs %d", i / rowBytes, i % rowBytes, a[i], b[i]);
        break;
    }
    return text;
}

/* A batch of shuffled and repeated times (two of them on one frame, one not a number, one
 * negative, two past the end) gives, entry by entry, what a seek to the time and a read give
 * in a session of its own: the same bytes, the same stamp, the same end. Run twice, on an odd
 * width, a long group of pictures and a file with sound, so that the seeks go through a run
 * that carries sound too. */
static void batch(void) {
    static const char* names[] = {"vp8_347x199.webm", "h264_longgop.mp4", "h264_aac.mp4"};
    for (size_t file = 0; file < sizeof names / sizeof names[0]; ++file) {
        reelport_session* session = started();
        /* The second session is the reference: it seeks and reads one time after another, and the
           batch under test cannot move its position. */
        reelport_session* single = started();
        double duration = 0;
        reelport_video_format format;
        EXPECT(reelport_open(session, fixture(names[file])), REELPORT_OK, "");
        EXPECT(reelport_open(single, fixture(names[file])), REELPORT_OK, "");
        int streams = 0;
        EXPECT(reelport_get_stream_count(session, &streams), REELPORT_OK, "");
        /* Readers on all the streams and not just the video, so that files with sound are decoded
           with it in both sessions. */
        for (int i = 0; i < streams; ++i) {
            EXPECT(reelport_create_reader(session, i), REELPORT_OK, "");
            EXPECT(reelport_create_reader(single, i), REELPORT_OK, "");
        }
        EXPECT(reelport_get_duration(session, &duration), REELPORT_OK, "");
        EXPECT(reelport_get_video_format(session, 0, &format), REELPORT_OK, "");
        /* For 4 s at 25 frames/s this is 4 - 0.04 = 3.96 s. */
        const double last = duration - 1 / format.frame_rate; /* the last frame's time */
        const double frame = 1 / format.frame_rate;
        /* Neither sorted nor unique. Entries 2 and 8 are no valid times, 6 and 13 lie past the
           last frame, and 9 (1.2 frames) rounds to the same frame as 7. */
        const double times[] = {duration * 0.7,
                                duration * 0.25,
                                NAN,
                                duration * 0.7,
                                0.0,
                                last,
                                duration + 1.0,
                                frame,
                                -1.0,
                                frame * 1.2,
                                duration * 0.26,
                                2 * frame,
                                duration * 0.26,
                                last + frame,
                                3 * frame};
        enum { kCount = sizeof times / sizeof times[0] };
        const size_t bytes = format.frame_bytes;
        unsigned char* frames[2] = {malloc(kCount * bytes), malloc(kCount * bytes)};
        unsigned char* expected = malloc(bytes);
        if (!frames[0] || !frames[1] || !expected) exit(1);
        reelport_batch_entry entries[2][kCount];
        for (int run = 0; run < 2; ++run) {
            /* The second run repeats the batch on the session the first one has used, so a result
               that depends on where the readers stood before would differ. The call answers OK
               although some entries fail: those errors are in the entries. */
            EXPECT(reelport_read_frames_at(session, 0, times, kCount, frames[run], kCount * bytes, entries[run]),
                   REELPORT_OK, "");
            /* The four are entries 2, 6, 8 and 13, and the message names the first of them. It is
               there although the call itself answered OK. */
            CHECK(strstr(reelport_last_error_message(), "4 of 15 times gave no frame: entry 2: no frame at nan s") !=
                      NULL,
                  "%s: the message after the batch: %s", names[file], reelport_last_error_message());
        }
        for (size_t i = 0; i < kCount; ++i) {
            reelport_frame read;
            reelport_error seek = reelport_seek(single, times[i]);
            /* A time that the seek refuses, such as NAN or -1, gives the seek's error. A time past
               the end passes the seek and fails at the read with the end. The batch has to report
               the same code in both cases. */
            reelport_error error = seek ? seek : reelport_read_video(single, 0, expected, bytes, &read);
            for (int run = 0; run < 2; ++run) {
                const reelport_batch_entry* entry = &entries[run][i];
                CHECK(entry->error == error, "%s, run %d, entry %zu (%.4f s): %s; a seek and a read give %s",
                      names[file], run, i, times[i], reelport_error_text(entry->error), reelport_error_text(error));
                /* Stamps and pixels are defined just when both ways gave a frame. If one of them
                   failed alone, the check above has already counted it. */
                if (error != REELPORT_OK || entry->error != REELPORT_OK) continue;
                /* Compared exactly and not with near(): both stamps are for the same frame and
                   have to be the same number. */
                CHECK(entry->time == read.time, "%s, run %d, entry %zu (%.4f s): stamped %.9f, not %.9f", names[file],
                      run, i, times[i], entry->time, read.time);
                const char* differs =
                    whereFramesDiffer(frames[run] + i * bytes, expected, (size_t)format.width * 4, bytes);
                CHECK(!*differs, "%s, run %d, entry %zu (%.4f s): not the frame of a seek: %s", names[file], run, i,
                      times[i], differs);
            }
        }
        /* The loop above just shows that the two ways agree. This pins a few entries to fixed
           answers, so that both being wrong alike does not pass. */
        CHECK(entries[0][2].error == REELPORT_ERROR_ARGUMENT && entries[0][6].error == REELPORT_ERROR_END &&
                  entries[0][13].error == REELPORT_ERROR_END && entries[0][5].error == REELPORT_OK,
              "%s: the bad entries", names[file]);
        free(frames[0]);
        free(frames[1]);
        free(expected);
        reelport_session_end(single);
        reelport_session_end(session);
    }
}

/* A batch that cannot be done answers why, in the call's code and in every entry. */
/* The colour facts of a full-range BT.709 clip and of an HDR one, as C texts. */
static void colour(void) {
    /* The texts are what the library has to report, the last one being its own description of the
       conversion. One clip has 8 bits and full range, the other 10 bits and limited range. */
    static const struct {
        const char* name;
        reelport_video_colour expected;
    } cases[] = {
        {"colour_bt709_pc_355x200.mp4", {"bt709", "full", "bt709", "bt709", 8, "BT.709 full"}},
        {"colour_pq.mp4", {"bt2020nc", "limited", "bt2020", "smpte2084", 10, "tone-mapped from PQ"}},
    };
    reelport_session* session = started();
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const reelport_video_colour* e = &cases[i].expected;
        reelport_video_colour got;
        /* Filled with a pattern first, so a field that the call leaves unset cannot match by
           chance, for example by still holding the text of the clip before. */
        memset(&got, 0xA5, sizeof got);
        EXPECT(reelport_open(session, fixture(cases[i].name)), REELPORT_OK, "");
        EXPECT(reelport_create_reader(session, 0), REELPORT_OK, "");
        /* After a failure `got` may still be the pattern, which holds no terminating NUL for
           strcmp to stop at. */
        if (!EXPECT(reelport_get_video_colour(session, 0, &got), REELPORT_OK, "")) continue;
        CHECK(strcmp(got.matrix, e->matrix) == 0 && strcmp(got.range, e->range) == 0 &&
                  strcmp(got.primaries, e->primaries) == 0 && strcmp(got.transfer, e->transfer) == 0 &&
                  got.bit_depth == e->bit_depth && strcmp(got.conversion, e->conversion) == 0,
              "%s: %.32s %.32s %.32s %.32s %d %.32s", cases[i].name, got.matrix, got.range, got.primaries, got.transfer,
              got.bit_depth, got.conversion);
    }
    EXPECT(reelport_get_video_colour(session, 0, NULL), REELPORT_ERROR_ARGUMENT, "colour is null");
    reelport_video_colour got;
    EXPECT(reelport_get_video_colour(NULL, 0, &got), REELPORT_ERROR_ARGUMENT, "session is null");
    reelport_session_end(session);
}

static void batchErrors(void) {
    reelport_session* session = started();
    /* Frames 12 and 25 at 25 frames/s. */
    const double times[] = {0.48, 1.0};
    reelport_batch_entry entries[2];
    unsigned char* buffer = malloc(2 * kFrameBytes);
    if (!buffer) exit(1);
/* Both entries are set to OK before the call, so the check after it proves that the call itself
   wrote its error into each of them. */
#define EXPECT_BATCH(call, expected, fragment)                                                        \
    do {                                                                                              \
        entries[0].error = entries[1].error = REELPORT_OK;                                            \
        EXPECT(call, expected, fragment);                                                             \
        CHECK(entries[0].error == (expected) && entries[1].error == (expected), "entries: %d and %d", \
              entries[0].error, entries[1].error);                                                    \
    } while (0)
    EXPECT_BATCH(reelport_read_frames_at(session, 0, times, 2, buffer, 2 * kFrameBytes, entries), REELPORT_ERROR_CLOSED,
                 "no file is open");
    EXPECT(reelport_open(session, fixture("h264_aac.mp4")), REELPORT_OK, "");
    EXPECT_BATCH(reelport_read_frames_at(session, 0, times, 2, buffer, 2 * kFrameBytes, entries),
                 REELPORT_ERROR_BAD_STREAM, "has no reader");
    EXPECT(reelport_create_reader(session, 0), REELPORT_OK, "");
    EXPECT(reelport_create_reader(session, 1), REELPORT_OK, "");
    EXPECT_BATCH(reelport_read_frames_at(session, 1, times, 2, buffer, 2 * kFrameBytes, entries),
                 REELPORT_ERROR_BAD_STREAM, "is not video");
    /* One byte less than two frames, 614399. The whole batch is refused, although the first frame
       would have fitted. */
    EXPECT_BATCH(reelport_read_frames_at(session, 0, times, 2, buffer, 2 * kFrameBytes - 1, entries),
                 REELPORT_ERROR_BUFFER_TOO_SMALL, "2 frames take 307200 bytes each");
    EXPECT_BATCH(reelport_read_frames_at(session, 0, NULL, 2, buffer, 2 * kFrameBytes, entries),
                 REELPORT_ERROR_ARGUMENT, "times is null");
    EXPECT_BATCH(reelport_read_frames_at(session, 0, times, 2, NULL, 2 * kFrameBytes, entries), REELPORT_ERROR_ARGUMENT,
                 "buffer is null");
    /* Plain EXPECT from here on: without an array there are no entries that could carry the error. */
    EXPECT(reelport_read_frames_at(session, 0, times, 2, buffer, 2 * kFrameBytes, NULL), REELPORT_ERROR_ARGUMENT,
           "entries is null");
    /* Session and entries are both null here, and the session is the one reported. */
    EXPECT(reelport_read_frames_at(NULL, 0, times, 2, buffer, 2 * kFrameBytes, NULL), REELPORT_ERROR_ARGUMENT,
           "session is null");
#undef EXPECT_BATCH
    /* Nothing asked, nothing read: null pointers are fine then. */
    EXPECT(reelport_read_frames_at(session, 0, NULL, 0, NULL, 0, NULL), REELPORT_OK, "");
    /* The session still reads. */
    EXPECT(reelport_read_frames_at(session, 0, times, 2, buffer, 2 * kFrameBytes, entries), REELPORT_OK, "");
    /* The refused batches left the session usable, and each time lies on a frame, so the stamps
       equal the times asked for. */
    CHECK(entries[0].error == REELPORT_OK && entries[0].time == 0.48 && entries[1].time == 1.0, "after the errors");
    free(buffer);
    reelport_session_end(session);
}

/* A forked child gets REELPORT_ERROR_OTHER_PROCESS for the parent's session and sends nothing;
 * its session_end leaves the parent's reelport running; the child's own sessions work. */
static void forkedChild(void) {
    reelport_session* session = openedWithReaders("h264_aac.mp4");
    /* Kept from before the fork, to ask at the end whether the parent's server is still alive. */
    const int server = reelport_server_pid(session);
    reelport_frame frame;
    EXPECT(reelport_seek(session, 1.0), REELPORT_OK, "");
    EXPECT(reelport_read_video(session, 0, frameBuffer, kFrameBytes, &frame), REELPORT_OK, "");
    /* The reference for the frame at 1.0 s. The child inherits it in its copy of the memory and
       compares its own session with it. */
    const uint64_t before = digest(frameBuffer, kFrameBytes);

    /* Output still waiting in a stdio buffer would be copied into the child and could then be
       written twice. */
    fflush(NULL);
    pid_t child = fork();
    if (child == 0) {
        double duration;
        const double times[] = {1.0};
        reelport_batch_entry entry;
        const char* why = "belongs to process";
        EXPECT(reelport_read_video(session, 0, frameBuffer, kFrameBytes, &frame), REELPORT_ERROR_OTHER_PROCESS, why);
        EXPECT(reelport_seek(session, 2.0), REELPORT_ERROR_OTHER_PROCESS, "forked child cannot use it");
        EXPECT(reelport_get_duration(session, &duration), REELPORT_ERROR_OTHER_PROCESS, why);
        EXPECT(reelport_read_frames_at(session, 0, times, 1, frameBuffer, kFrameBytes, &entry),
               REELPORT_ERROR_OTHER_PROCESS, why);
        EXPECT(reelport_open(session, fixture("mpeg4.avi")), REELPORT_ERROR_OTHER_PROCESS, why);
        EXPECT(reelport_close(session), REELPORT_ERROR_OTHER_PROCESS, why);
        /* Has to release the child's copy without ending the server, which the parent checks after
           the child is gone. */
        reelport_session_end(session);
        reelport_session* own = openedWithReaders("h264_aac.mp4");
        EXPECT(reelport_seek(own, 1.0), REELPORT_OK, "");
        EXPECT(reelport_read_video(own, 0, frameBuffer, kFrameBytes, &frame), REELPORT_OK, "");
        CHECK(digest(frameBuffer, kFrameBytes) == before, "the child's own session reads another frame");
        reelport_session_end(own);
        /* The child's count of failures is a copy that the parent never sees, so the exit status
           carries the result. _exit skips the exit handlers and buffers inherited from the parent. */
        _exit(failures ? 1 : 0);
    }
    CHECK(child > 0, "fork failed");
    int status = -1;
    /* A signal can interrupt the wait before the child has ended, so that one error is retried and
       any other leaves the loop. */
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    /* Both parts are needed: a child killed by a signal has no exit status of its own. */
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the child failed (status %d)", status);
    CHECK(kill(server, 0) == 0, "the parent's reelport %d has ended", server);
    /* The parent's session reads on where it was, and seeks. */
    EXPECT(reelport_read_video(session, 0, frameBuffer, kFrameBytes, &frame), REELPORT_OK, "");
    /* The parent had read frame 25 at 1.0 s, so frame 26 at 26 / 25 = 1.04 s is next. A seek or a
       read by the child that had reached the server would have moved this position. */
    CHECK(near(frame.time, 1.04), "the parent's next frame stamped %.6f", frame.time);
    EXPECT(reelport_seek(session, 1.0), REELPORT_OK, "");
    EXPECT(reelport_read_video(session, 0, frameBuffer, kFrameBytes, &frame), REELPORT_OK, "");
    CHECK(digest(frameBuffer, kFrameBytes) == before, "the parent's session reads another frame");
    reelport_session_end(session);
}

int main(int argc, char** argv) {
    /* The names are the words accepted on the command line. A new case needs a row here to be
       reachable. */
    static const struct {
        const char* name;
        void (*run)(void);
    } cases[] = {
        {"every_call", everyCall},
        {"past_the_end", pastTheEnd},
        {"bad_arguments", badArguments},
        {"bad_files", badFiles},
        {"bad_streams", badStreams},
        {"use_after_close", useAfterClose},
        {"server_failures", serverFailures},
        {"time_out", timeOut},
        {"two_threads", twoThreads},
        {"batch", batch},
        {"batch_errors", batchErrors},
        {"forked_child", forkedChild},
        {"colour", colour},
    };
    /* The argument count is part of the loop's condition, so a call with none or too many falls
       through to the usage text, as an unknown name does. */
    for (size_t i = 0; argc == 2 && i < sizeof cases / sizeof cases[0]; ++i) {
        /* The whole name has to match, which keeps "batch" and "batch_errors" apart. */
        if (strcmp(argv[1], cases[i].name) != 0) continue;
        cases[i].run();
        printf("%s: %s\n", cases[i].name, failures ? "FAILED" : "passed");
        return failures ? 1 : 0;
    }
    fprintf(stderr, "usage: %s CASE\n", argv[0]);
    /* Differs from the 1 of a failed case, so a misspelt name can be told from a real failure. */
    return 2;
}
