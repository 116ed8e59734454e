/*
 * Builds a complete PNG in memory and writes it in one go. writePng() filters the rows, deflates
 * them and wraps header, data and end mark in chunks with length and checksum. The output file is
 * created last, so a failed compression never touches the path. Rows are fetched through
 * ImageView::row(), so bottom-up and top-down pictures both come out top row first.
 */
#include "host/reelhost/png_writer.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "host/reelhost/little_endian.h"
#include "host/reelhost/output_file.h"

namespace reel {
namespace tool {

namespace {

// Each row starts with its filter byte; "Up" stores each byte's difference from the byte
// above, which deflate compresses well on pictures.
constexpr std::uint8_t kFilterUp = 2;

// Each output row is one filter byte plus three bytes per pixel: 1920x1080 gives 5761 * 1080 =
// 6221880 bytes.
std::vector<std::uint8_t> filteredRows(const ImageView& image) {
    const std::size_t width = extent(image.width);
    const std::size_t rowBytes = width * 3;
    std::vector<std::uint8_t> rows((rowBytes + 1) * extent(image.height));
    // The row above the first counts as zeros, so the first row is stored unchanged.
    std::vector<std::uint8_t> above(rowBytes, 0), current(rowBytes);
    std::uint8_t* out = rows.data();
    for (int y = 0; y < image.height; ++y, out += rowBytes + 1) {
        const std::uint8_t* bgra = image.row(y);
        for (std::size_t x = 0; x < width; ++x) {
            // Turns blue, green, red, alpha into red, green, blue: 10, 20, 30, 255 becomes 30, 20,
            // 10.
            current[3 * x] = bgra[4 * x + 2];
            current[3 * x + 1] = bgra[4 * x + 1];
            current[3 * x + 2] = bgra[4 * x];
        }
        out[0] = kFilterUp;
        // The difference wraps modulo 256: 5 below 250 is stored as 11, and a decoder adding 250
        // gets 5 back.
        for (std::size_t i = 0; i < rowBytes; ++i) out[1 + i] = static_cast<std::uint8_t>(current[i] - above[i]);
        // Keeps the unfiltered row as the next row's reference without copying; `current` is fully
        // overwritten in the next pass.
        above.swap(current);
    }
    return rows;
}

// The length counts the data alone, while the checksum covers type and data: 13 bytes of IHDR data
// are stored with length 13 and a checksum over 17 bytes. `typeAt` is an offset because appending
// may move the string's memory.
void appendChunk(std::string& png, const char type[4], const std::uint8_t* data, std::size_t size) {
    appendBe32(png, static_cast<std::uint32_t>(size));
    std::size_t typeAt = png.size();
    png.append(type, 4);
    png.append(reinterpret_cast<const char*>(data), size);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(png.data() + typeAt), static_cast<uInt>(4 + size));
    appendBe32(png, static_cast<std::uint32_t>(crc));
}

}  // namespace

bool writePng(const std::string& path, const ImageView& image, Failure& failure) {
    std::vector<std::uint8_t> rows = filteredRows(image);
    // `packedSize` goes into compress2 as the room available and comes out as the bytes used, so
    // the IDAT chunk must take it rather than packed.size().
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), Z_BEST_SPEED) != Z_OK) {
        failure = {kExitOutputFailure, "cannot compress the picture for " + path};
        return false;
    }

    std::string header;
    appendBe32(header, static_cast<std::uint32_t>(image.width));
    appendBe32(header, static_cast<std::uint32_t>(image.height));
    header += '\x08';        // bits per channel
    header += '\x02';        // colour type: RGB
    header.append(3, '\0');  // deflate, adaptive filtering, no interlace

    std::string png = "\x89PNG\r\n\x1a\n";
    appendChunk(png, "IHDR", reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
    appendChunk(png, "IDAT", packed.data(), packedSize);
    appendChunk(png, "IEND", nullptr, 0);

    // A failed write skips close(), and the OutputFile's destructor then removes the file.
    auto file = OutputFile::create(path, failure);
    return file && file->write(png.data(), png.size(), failure) && file->close(failure);
}

}  // namespace tool
}  // namespace reel
