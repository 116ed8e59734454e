#pragma once
// The SharedBlock: the one block of shared memory that carries every request and answer
// between the host and reelport's server. Offsets are bytes from the start of the block;
// integers are little-endian 32-bit words, floating-point values little-endian IEEE 754
// doubles. The host owns the block; the server maps it once and uses it only between a
// request and its response.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace reel {
namespace block {

constexpr std::size_t kSize = 20971520;  // the view the server maps; the host's object may be larger

constexpr std::size_t kRequestEventName = 0;  // NUL-terminated, at most 99 characters
constexpr std::size_t kRequestEventNameSize = 100;
constexpr std::size_t kResponseEventName = 100;  // NUL-terminated, at most 199 characters
constexpr std::size_t kResponseEventNameSize = 200;
// The host's watch token, 32-bit: its process id on Linux, a handle of its process that is
// valid inside reelport on Windows.
constexpr std::size_t kHostProcess = 300;

constexpr std::size_t kCommandCode = 2048;
constexpr std::size_t kArguments = 2052;  // argument and result area, up to kStatus
constexpr std::size_t kStatus = 3072;     // status word of the last known command

constexpr std::size_t kVideoData = 10240;     // bytes of the last frame delivered
constexpr std::size_t kAudioData = 19922944;  // bytes of the last chunk delivered, to the end
constexpr std::size_t kVideoDataSize = kAudioData - kVideoData;
constexpr std::size_t kAudioDataSize = kSize - kAudioData;

}  // namespace block

// Typed access to a mapped block at byte offsets. Does not own the memory; the caller keeps
// offsets and widths inside the block.
class BlockView {
public:
    explicit BlockView(std::uint8_t* base) : base_(base) {}

    std::uint8_t* at(std::size_t offset) const { return base_ + offset; }

    std::uint32_t word(std::size_t offset) const {
        const std::uint8_t* p = base_ + offset;
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    std::int32_t int32(std::size_t offset) const { return static_cast<std::int32_t>(word(offset)); }
    double real(std::size_t offset) const {
        std::uint64_t bits = std::uint64_t(word(offset)) | std::uint64_t(word(offset + 4)) << 32;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    void setWord(std::size_t offset, std::uint32_t value) const {
        std::uint8_t* p = base_ + offset;
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    void setInt32(std::size_t offset, std::int32_t value) const { setWord(offset, static_cast<std::uint32_t>(value)); }
    void setReal(std::size_t offset, double value) const {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        setWord(offset, static_cast<std::uint32_t>(bits));
        setWord(offset + 4, static_cast<std::uint32_t>(bits >> 32));
    }

private:
    std::uint8_t* base_;
};

}  // namespace reel
