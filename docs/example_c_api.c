/* A host of reelport through its C interface (reelport/reelport.h): opens a media file,
 * tells its duration and formats, reads the first three frames and the first 0.2 s of sound,
 * seeks to the middle and reads a frame and 0.1 s of sound there. For each read it prints the
 * time, the size and the sum of the bytes, as example_cpp.cpp and example_python.py do.
 *
 *   cc -std=c99 example_c_api.c $(pkg-config --cflags --libs reelport) -o example_c_api
 *   ./example_c_api clip.mp4
 *
 * The library finds reelport beside itself; REELPORT_SERVER=/path/to/reelport names another.
 * Exit code 0 when every step worked; 1 with the library's message otherwise. */
#include <reelport/reelport.h>
#include <stdio.h>
#include <stdlib.h>

static int failed(const char* step, reelport_error error) {
    fprintf(stderr, "%s: %s [%s]\n", step, reelport_last_error_message(), reelport_error_text(error));
    return 1;
}

static unsigned long long byteSum(const unsigned char* bytes, size_t count) {
    unsigned long long sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i];
    return sum;
}

static int readFrame(reelport_session* session, int index, unsigned char* image, size_t capacity) {
    reelport_frame frame;
    reelport_error error = reelport_read_video(session, index, image, capacity, &frame);
    if (error) return failed("reading a frame", error);
    printf("frame %.3f s: %zu bytes, sum %llu\n", frame.time, frame.bytes, byteSum(image, frame.bytes));
    return 0;
}

/* Reads `seconds` of sound, or what is left, chunk by chunk; sums the bytes it asked for. */
static int readSound(reelport_session* session, int index, const reelport_audio_format* format, double seconds) {
    long wanted = (long)(seconds * format->sample_rate + 0.5), have = 0;
    unsigned long long sum = 0;
    double start = 0.0;
    unsigned char* chunk = malloc(format->chunk_bytes);
    if (!chunk) return failed("allocating", REELPORT_ERROR_NO_MEMORY);
    while (have < wanted) {
        reelport_chunk info;
        reelport_error error = reelport_read_audio(session, index, chunk, format->chunk_bytes, &info);
        if (error == REELPORT_ERROR_END) break;
        if (error) {
            free(chunk);
            return failed("reading sound", error);
        }
        if (have == 0) start = info.time;
        long take = info.sample_frames < wanted - have ? info.sample_frames : wanted - have;
        sum += byteSum(chunk, (size_t)take * 4);
        have += take;
    }
    free(chunk);
    printf("sound %.3f s to %.3f s: %ld sample frames, sum %llu\n", start, start + (double)have / format->sample_rate,
           have, sum);
    return 0;
}

static int run(reelport_session* session, const char* path) {
    reelport_error error = reelport_open(session, path);
    if (error) return failed("opening", error);
    double duration;
    int count, video = -1, audio = -1;
    reelport_get_duration(session, &duration);
    reelport_get_stream_count(session, &count);
    printf("duration: %.3f s\n", duration);
    for (int index = 0; index < count; ++index) {
        reelport_stream_type type;
        reelport_get_stream_type(session, index, &type);
        if ((error = reelport_create_reader(session, index))) return failed("making a reader", error);
        if (type == REELPORT_STREAM_VIDEO) video = index;
        if (type == REELPORT_STREAM_AUDIO) audio = index;
    }
    reelport_video_format videoFormat;
    reelport_audio_format audioFormat;
    unsigned char* image = NULL;
    if (video >= 0) {
        reelport_get_video_format(session, video, &videoFormat);
        printf("video: %dx%d, %.3f frames/s\n", videoFormat.width, videoFormat.height, videoFormat.frame_rate);
        if (!(image = malloc(videoFormat.frame_bytes))) return failed("allocating", REELPORT_ERROR_NO_MEMORY);
    }
    if (audio >= 0) {
        reelport_get_audio_format(session, audio, &audioFormat);
        printf("audio: %d Hz, %d channels\n", audioFormat.sample_rate, audioFormat.channels);
    }
    int status = 0;
    for (int i = 0; i < 3 && video >= 0 && !status; ++i)
        status = readFrame(session, video, image, videoFormat.frame_bytes);
    if (audio >= 0 && !status) status = readSound(session, audio, &audioFormat, 0.2);
    if (!status && (error = reelport_seek(session, duration / 2))) status = failed("seeking", error);
    if (video >= 0 && !status) status = readFrame(session, video, image, videoFormat.frame_bytes);
    if (audio >= 0 && !status) status = readSound(session, audio, &audioFormat, 0.1);
    free(image);
    if (!status && (error = reelport_close(session))) status = failed("closing", error);
    return status;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s MEDIA-FILE\n", argv[0]);
        return 1;
    }
    reelport_session* session;
    reelport_error error = reelport_session_start(NULL, &session);
    if (error) return failed("starting reelport", error);
    int status = run(session, argv[1]);
    reelport_session_end(session);
    return status;
}
