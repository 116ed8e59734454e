/* Prints, as JSON, what the Python module mirrors of reelport.h by hand with ctypes: the size
 * and the field offsets and sizes of its structures, the size of its enums and the value of
 * every enum constant and of the text size. test_reelport.HeaderLayout compares them with the module. */
#include <stdio.h>

#include "reelport/reelport.h"

/* Every constant of the enums. complete() below switches over them, so that -Wswitch (an
 * error under REEL_WERROR) names a constant reelport.h gains and these lists miss. */
#define ERROR_CODES(X)                 \
    X(REELPORT_OK)                     \
    X(REELPORT_ERROR_ARGUMENT)         \
    X(REELPORT_ERROR_NO_FILE)          \
    X(REELPORT_ERROR_NOT_IMPORTABLE)   \
    X(REELPORT_ERROR_BAD_STREAM)       \
    X(REELPORT_ERROR_END)              \
    X(REELPORT_ERROR_CLOSED)           \
    X(REELPORT_ERROR_BUFFER_TOO_SMALL) \
    X(REELPORT_ERROR_SERVER)           \
    X(REELPORT_ERROR_TIMEOUT)          \
    X(REELPORT_ERROR_NO_MEMORY)        \
    X(REELPORT_ERROR_OTHER_PROCESS)
#define STREAM_TYPES(X) X(REELPORT_STREAM_VIDEO) X(REELPORT_STREAM_AUDIO)

#define CASE(name) case name:
static void complete(reelport_error error, reelport_stream_type type) {
    switch (error) {
        ERROR_CODES(CASE)
        break;
    }
    switch (type) {
        STREAM_TYPES(CASE)
        break;
    }
}

static const char* separator = "";

static void begin_struct(const char* name, size_t size) {
    printf("%s\n    \"%s\": {\"size\": %zu, \"fields\": [", separator, name, size);
    separator = "";
}

static void field(const char* name, size_t offset, size_t size) {
    printf("%s\n      {\"name\": \"%s\", \"offset\": %zu, \"size\": %zu}", separator, name, offset, size);
    separator = ",";
}

static void end_struct(void) {
    printf("]}");
    separator = ",";
}

static void constant(const char* name, long value) {
    printf("%s\n    \"%s\": %ld", separator, name, value);
    separator = ",";
}

#define STRUCT(type) begin_struct(#type, sizeof(type))
#define FIELD(type, member) field(#member, offsetof(type, member), sizeof(((type*)0)->member))
#define CONSTANT(name) constant(#name, (long)(name));

int main(void) {
    complete(REELPORT_OK, REELPORT_STREAM_VIDEO);

    printf("{\n  \"structs\": {");
    STRUCT(reelport_video_format);
    FIELD(reelport_video_format, width);
    FIELD(reelport_video_format, height);
    FIELD(reelport_video_format, frame_rate);
    FIELD(reelport_video_format, frame_duration);
    FIELD(reelport_video_format, aspect_x);
    FIELD(reelport_video_format, aspect_y);
    FIELD(reelport_video_format, frame_bytes);
    end_struct();
    STRUCT(reelport_video_colour);
    FIELD(reelport_video_colour, matrix);
    FIELD(reelport_video_colour, range);
    FIELD(reelport_video_colour, primaries);
    FIELD(reelport_video_colour, transfer);
    FIELD(reelport_video_colour, bit_depth);
    FIELD(reelport_video_colour, conversion);
    end_struct();
    STRUCT(reelport_audio_format);
    FIELD(reelport_audio_format, sample_rate);
    FIELD(reelport_audio_format, channels);
    FIELD(reelport_audio_format, bits_per_sample);
    FIELD(reelport_audio_format, chunk_bytes);
    end_struct();
    STRUCT(reelport_frame);
    FIELD(reelport_frame, time);
    FIELD(reelport_frame, bytes);
    end_struct();
    STRUCT(reelport_chunk);
    FIELD(reelport_chunk, time);
    FIELD(reelport_chunk, sample_frames);
    FIELD(reelport_chunk, bytes);
    end_struct();
    STRUCT(reelport_batch_entry);
    FIELD(reelport_batch_entry, error);
    FIELD(reelport_batch_entry, time);
    end_struct();

    /* The module passes both enums as C ints. */
    separator = "";
    printf("\n  },\n  \"enum_sizes\": {");
    constant("reelport_error", (long)sizeof(reelport_error));
    constant("reelport_stream_type", (long)sizeof(reelport_stream_type));

    separator = "";
    printf("\n  },\n  \"constants\": {");
    ERROR_CODES(CONSTANT)
    STREAM_TYPES(CONSTANT)
    CONSTANT(REELPORT_COLOUR_TEXT_SIZE)
    printf("\n  }\n}\n");
    return 0;
}
