/*
 * Builds small DV, AVI and QuickTime files in memory as strings, from the inside out: a block,
 * chunk or atom is made first and then wrapped by the next builder, which takes its size field
 * from the finished content. Contents must therefore be complete before they are wrapped. Zero
 * bytes are part of the data, so lengths come from the strings and never from a terminator.
 */
#include "crafted_files.h"

namespace probetest {

namespace {

constexpr std::size_t kDifBlock = 80;

std::string difBlock(unsigned char id0, unsigned char id1) {
    std::string block(kDifBlock, '\0');
    block[0] = static_cast<char>(id0);
    block[1] = static_cast<char>(id1);
    return block;
}

std::string vauxBlock(int displayMode) {
    std::string block = difBlock(0x5F, 0x07);
    // Packs are 5 bytes long and start at byte 3, so the fifteenth covers bytes 73 to 77 of the
    // 80. An ID of 0xFF marks a pack without information.
    for (std::size_t pack = 0; pack < 15; ++pack) block[3 + pack * 5] = static_cast<char>(0xFF);
    if (displayMode >= 0) {
        // Byte 2 carries other bits around the mode, which must not disturb it.
        std::size_t at = 3 + 4 * 5;
        block[at] = 0x61;
        // The mode sits in the low three bits, which 0xC8 leaves clear: mode 2 gives 0xCA.
        block[at + 2] = static_cast<char>(0xC8 | displayMode);
    }
    return block;
}

std::string bigEndian(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
}

}  // namespace

std::string dvFrame(int displayMode) {
    std::string frame = difBlock(0x1F, 0x07);
    frame += difBlock(0x3F, 0x07);
    frame += difBlock(0x3F, 0x07);
    frame += vauxBlock(-1);
    frame += vauxBlock(displayMode);
    frame += vauxBlock(-1);
    frame += difBlock(0x7F, 0x07);
    return frame;
}

std::string littleEndian32(std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
}

std::string bigEndian32(std::uint32_t value) { return bigEndian(value, 4); }
std::string bigEndian64(std::uint64_t value) { return bigEndian(value, 8); }

std::string riffChunk(const std::string& id, const std::string& data) {
    return id + littleEndian32(static_cast<std::uint32_t>(data.size())) + data;
}

std::string riffList(const std::string& listType, const std::string& data) {
    return riffChunk("LIST", listType + data);
}

std::string aviFile(int fillers, const std::string& frame) {
    std::string body = "AVI ";
    for (int i = 0; i < fillers; ++i)
        body += i % 2 == 0 ? riffList("hdrl", std::string(40, 'h')) : riffChunk("JUNK", std::string(12, 'j'));
    body += riffList("movi", riffChunk("00dc", frame));
    // The size counts the "AVI " at the start of the body but not the 8 bytes before it.
    return "RIFF" + littleEndian32(static_cast<std::uint32_t>(body.size())) + body;
}

std::string atom(const std::string& type, const std::string& body) {
    return bigEndian32(static_cast<std::uint32_t>(8 + body.size())) + type + body;
}

std::string trackHeader(int version, std::uint32_t width, std::uint32_t height) {
    std::string body(84, '\0');
    body[0] = static_cast<char>(version);
    // Width and height are the last 8 of the 84 body bytes. A width of 320 is stored as
    // 0x01400000, with the fraction in the low 16 bits.
    body.replace(76, 4, bigEndian32(width << 16));
    body.replace(80, 4, bigEndian32(height << 16));
    return atom("tkhd", body);
}

std::string movFile(const std::vector<std::string>& trackHeaders) {
    std::string moov = atom("mvhd", std::string(100, '\0'));
    for (const auto& header : trackHeaders) moov += atom("trak", header + atom("mdia", std::string(24, 'm')));
    // The length 12 is needed because the literal holds zero bytes; without it the string would
    // end after "qt  ".
    return atom("ftyp", std::string("qt  \0\0\0\0qt  ", 12)) + atom("moov", moov);
}

}  // namespace probetest
