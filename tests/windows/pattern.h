#pragma once
// The bytes the helper writes and the tests expect: byte i of a stream is (i * 7 + i / 251)
// modulo 256, so a byte lost, doubled or moved shows at once.

#include <cstddef>
#include <vector>

namespace wintest {

inline unsigned char patternByte(std::size_t i) { return static_cast<unsigned char>((i * 7 + i / 251) & 0xFF); }

inline std::vector<unsigned char> patternBytes(std::size_t first, std::size_t count) {
    std::vector<unsigned char> bytes(count);
    for (std::size_t k = 0; k < count; ++k) bytes[k] = patternByte(first + k);
    return bytes;
}

}  // namespace wintest
