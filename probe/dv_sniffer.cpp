#include <cstdio>
#include <cstring>

#include "probe/binary_file.h"
#include "probe/container_sniffers.h"

namespace reel {

namespace {

constexpr int kAviChunksExamined = 8;
constexpr std::size_t kFrameBytes = 4096;
constexpr std::size_t kDifBlockBytes = 80;
constexpr std::size_t kPacksPerVauxBlock = 15;
constexpr std::size_t kPackBytes = 5;

constexpr unsigned char kSectionMask = 0xF0;
constexpr unsigned char kVauxSection = 0x50;
constexpr unsigned char kAudioSection = 0x70;  // audio, video and anything above end the search
constexpr unsigned char kSourceControlPack = 0x61;
constexpr unsigned char kWidescreenDisplayMode = 2;

std::int32_t littleEndian32(const unsigned char* bytes) {
    std::uint32_t value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
    return static_cast<std::int32_t>(value);
}

// Leaves the file at the first bytes of the first chunk of the "movi" list. Examines at most
// eight top-level chunks; when none was "movi" it goes on 8 bytes into the ninth, where the
// frame test then fails.
bool seekToFirstAviFrame(platform::InputFile& file) {
    file.seek(12, SEEK_SET);
    for (int chunk = 0; chunk < kAviChunksExamined; ++chunk) {
        unsigned char id[4], size[4], listType[4];
        if (!readExactly(file, id, sizeof id)) {
            std::fprintf(stderr, "DVIsWidescreen: Can't read 'LIST'\n");
            return false;
        }
        if (!readExactly(file, size, sizeof size)) {
            std::fprintf(stderr, "DVIsWidescreen: Can't read offset\n");
            return false;
        }
        const std::int64_t nextChunk = file.seek(0, SEEK_CUR) + littleEndian32(size);
        if (!readExactly(file, listType, sizeof listType)) {
            std::fprintf(stderr, "DVIsWidescreen: Can't read FourCC\n");
            return false;
        }
        if (std::memcmp(listType, "movi", 4) == 0) break;
        file.seek(nextChunk, SEEK_SET);
    }
    file.seek(8, SEEK_CUR);
    return true;
}

// Searches the VAUX blocks at the start of a DV frame for the source control pack.
int widescreenFlagOf(const unsigned char (&frame)[kFrameBytes]) {
    static const unsigned char kFirstBlockId[3] = {0x1F, 0x07, 0x00};
    if (std::memcmp(frame, kFirstBlockId, sizeof kFirstBlockId) != 0) return -1;
    for (std::size_t block = 0; block + kDifBlockBytes <= kFrameBytes; block += kDifBlockBytes) {
        unsigned char section = frame[block] & kSectionMask;
        if (section >= kAudioSection) return -1;
        if (section != kVauxSection) continue;
        for (std::size_t pack = 0; pack < kPacksPerVauxBlock; ++pack) {
            const unsigned char* bytes = &frame[block + 3 + pack * kPackBytes];
            if (bytes[0] == kSourceControlPack) return (bytes[2] & 3) == kWidescreenDisplayMode ? 1 : 0;
        }
    }
    return -1;
}

}  // namespace

int DVIsWidescreen(const char* path) {
    std::optional<platform::InputFile> file = openBinaryFile(path);
    if (!file) return -1;
    unsigned char header[4];
    if (!readExactly(*file, header, sizeof header)) {
        std::fprintf(stderr, "DVIsWidescreen: Can't read first header\n");
        return -1;
    }
    file->seek(0, SEEK_SET);
    if (std::memcmp(header, "RIFF", 4) == 0 && !seekToFirstAviFrame(*file)) return -1;

    // A short frame is looked at as far as it goes, the rest left zero.
    unsigned char frame[kFrameBytes] = {};
    readUpTo(*file, frame, sizeof frame);
    file.reset();
    return widescreenFlagOf(frame);
}

}  // namespace reel
