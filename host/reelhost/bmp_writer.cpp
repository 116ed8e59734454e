/*
 * Writes an image as a bitmap file: both headers are built in memory and written first, then the
 * pixels from the bottom row up. The sizes in the header are computed from the image's dimensions
 * beforehand, so the pixel writes must add up to exactly that many bytes.
 */
#include "host/reelhost/bmp_writer.h"

#include <cstdint>

#include "host/reelhost/little_endian.h"
#include "host/reelhost/output_file.h"

namespace reel {
namespace tool {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;

}  // namespace

bool writeBmp(const std::string& path, const ImageView& image, Failure& failure) {
    // At 4 bytes per pixel a row is already a multiple of 4 bytes, as the format demands, so no
    // padding is written.
    const std::uint32_t rowBytes = static_cast<std::uint32_t>(image.width) * 4;
    const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(image.height);
    std::string header;
    header += "BM";
    // An image of 2 x 3 pixels has 24 pixel bytes, giving a file of 14 + 40 + 24 = 78 bytes.
    appendLe32(header, kFileHeaderSize + kInfoHeaderSize + pixelBytes);  // file size
    appendLe32(header, 0);                                               // reserved
    appendLe32(header, kFileHeaderSize + kInfoHeaderSize);               // offset of the pixels
    appendLe32(header, kInfoHeaderSize);
    appendLe32(header, static_cast<std::uint32_t>(image.width));
    appendLe32(header, static_cast<std::uint32_t>(image.height));  // positive: bottom row first
    appendLe16(header, 1);                                         // planes
    appendLe16(header, 32);                                        // bits per pixel
    appendLe32(header, 0);                                         // BI_RGB: uncompressed
    appendLe32(header, pixelBytes);
    appendLe32(header, 2835);  // 72 dots per inch, in dots per metre
    appendLe32(header, 2835);
    appendLe32(header, 0);  // colours in a palette: none
    appendLe32(header, 0);

    auto file = OutputFile::create(path, failure);
    if (!file || !file->write(header.data(), header.size(), failure)) return false;
    // Memory order matches file order here, so one write does; this relies on the rows lying next
    // to each other without gaps.
    if (image.bottomUp) {
        if (!file->write(image.pixels, pixelBytes, failure)) return false;
    } else {
        for (int y = image.height - 1; y >= 0; --y)
            if (!file->write(image.row(y), rowBytes, failure)) return false;
    }
    // Closing can fail too, so its answer decides whether the image counts as written.
    return file->close(failure);
}

}  // namespace tool
}  // namespace reel
