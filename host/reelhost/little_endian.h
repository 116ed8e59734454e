#pragma once
// Appending little- and big-endian integers to a byte string, for the file headers.

#include <cstdint>
#include <string>

namespace reel {
namespace tool {

inline void appendLe16(std::string& bytes, std::uint16_t value) {
    bytes += static_cast<char>(value & 0xff);
    bytes += static_cast<char>(value >> 8);
}

inline void appendLe32(std::string& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}

inline void appendBe32(std::string& bytes, std::uint32_t value) {
    for (int i = 3; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace tool
}  // namespace reel
