#include <cstdio>
#include <cstring>

#include "probe/binary_file.h"
#include "probe/container_sniffers.h"

namespace reel {

namespace {

constexpr std::uint64_t kHeaderBytes = 8;
constexpr std::uint64_t kLargeHeaderBytes = 16;
constexpr std::uint32_t kSizeIsLarge = 1;      // a 64-bit size follows the type
constexpr std::size_t kTrackHeaderBytes = 84;  // body of a version 0 "tkhd"
constexpr std::size_t kWidthAt = 76;
constexpr std::size_t kHeightAt = 80;

std::uint64_t bigEndian(const unsigned char* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

struct Atom {
    std::int64_t start = 0;
    std::uint64_t size = 0;  // the whole atom, header included
    char type[4] = {};
};

// Reads the header of the atom at the current position; false at the end of the file or
// for a size that cannot be walked. Leaves the file at the atom's body.
bool readAtomHeader(platform::InputFile& file, Atom& atom) {
    atom.start = file.seek(0, SEEK_CUR);
    unsigned char header[kHeaderBytes];
    if (!readExactly(file, header, sizeof header)) return false;
    std::memcpy(atom.type, header + 4, sizeof atom.type);
    atom.size = bigEndian(header, 4);
    std::uint64_t headerBytes = kHeaderBytes;
    if (atom.size == kSizeIsLarge) {
        unsigned char largeSize[8];
        if (!readExactly(file, largeSize, sizeof largeSize)) return false;
        atom.size = bigEndian(largeSize, sizeof largeSize);
        headerBytes = kLargeHeaderBytes;
    }
    // Size 0 (the atom runs to the end of the file) leaves nothing after it to walk; other
    // sizes below the header would point back into the atom itself.
    return atom.size >= headerBytes;
}

bool isType(const Atom& atom, const char* type) { return std::memcmp(atom.type, type, 4) == 0; }

}  // namespace

int MOVGetTrackSize(const char* path, std::int32_t& width, std::int32_t& height) {
    width = 0;
    height = 0;
    std::optional<platform::InputFile> file = openBinaryFile(path);
    if (!file) return 0;
    const std::int64_t fileLength = file->size();
    if (fileLength < 0) return 0;

    Atom atom;
    while (readAtomHeader(*file, atom)) {
        if (isType(atom, "tkhd")) {
            unsigned char body[kTrackHeaderBytes];
            if (!readExactly(*file, body, sizeof body) || body[0] != 0) return 0;
            width = static_cast<std::int32_t>(bigEndian(body + kWidthAt, 2));
            height = static_cast<std::int32_t>(bigEndian(body + kHeightAt, 2));
            if (width > 0 && height > 0) return 1;
        } else if (isType(atom, "moov") || isType(atom, "trak")) {
            // The walk descends: the container's first child follows its header.
            continue;
        }
        if (atom.size > static_cast<std::uint64_t>(fileLength - atom.start)) return 0;
        if (file->seek(atom.start + static_cast<std::int64_t>(atom.size), SEEK_SET) < 0) return 0;
    }
    return 0;
}

}  // namespace reel
