/*
 * Gives FFmpeg demuxers their bytes through callbacks on one file that is already open.
 * MediaInput::open() builds the reader over the file once; openDemuxer() rewinds that reader and
 * lends it to a new format context. The demuxer does not own the reader, so the MediaInput must
 * outlive it.
 */
#include "worker/media_input.h"

#include <cstdio>

extern "C" {
#include <libavutil/mem.h>
}

namespace reeldeck {

namespace {

// The buffer FFmpeg's own file reader uses.
constexpr int kReaderBufferBytes = 32768;

int readFile(void* opaque, std::uint8_t* buffer, int size) {
    const std::int64_t got = static_cast<platform::InputFile*>(opaque)->read(buffer, static_cast<std::size_t>(size));
    if (got < 0) return AVERROR(EIO);
    // A short read passes through as it is; the end of the file must be AVERROR_EOF, because
    // FFmpeg does not take 0 for it.
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

std::int64_t seekFile(void* opaque, std::int64_t offset, int whence) {
    auto* file = static_cast<platform::InputFile*>(opaque);
    if (whence & AVSEEK_SIZE) return file->size();
    // Without the AVSEEK_FORCE hint, whence is a plain SEEK_ value.
    const std::int64_t position = file->seek(offset, whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(EIO) : position;
}

int refuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

std::optional<MediaInput> MediaInput::open(const std::string& path) {
    std::optional<platform::InputFile> opened = platform::InputFile::open(path);
    if (!opened) return std::nullopt;
    auto file = std::make_unique<platform::InputFile>(std::move(*opened));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kReaderBufferBytes));
    if (!buffer) return std::nullopt;
    const bool seekable = file->size() >= 0;
    IoContextPtr reader(avio_alloc_context(buffer, kReaderBufferBytes, 0, file.get(), readFile, nullptr,
                                           seekable ? seekFile : nullptr));
    // The reader takes the buffer over only when it is made, so here it is still ours to free.
    if (!reader) {
        av_free(buffer);
        return std::nullopt;
    }
    return MediaInput(std::move(file), std::move(reader));
}

FormatContextPtr MediaInput::openDemuxer(const std::string& path) {
    AVFormatContext* context = avformat_alloc_context();
    if (!context) return nullptr;
    // A reader without seekFile can still go back while the file's start is in its buffer.
    if (avio_seek(reader_.get(), 0, SEEK_SET) < 0) {
        avformat_free_context(context);
        return nullptr;
    }
    context->pb = reader_.get();
    context->io_open = refuseOtherFiles;
    // On failure FFmpeg frees the context itself, but never a reader it was given.
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0) return nullptr;
    return FormatContextPtr(context);
}

}  // namespace reeldeck
