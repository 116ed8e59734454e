#pragma once
// A byte buffer allocated with FFmpeg's allocator (aligned for its SIMD code) and freed with
// it. Move-only; used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/mem.h>
}

namespace reeldeck {

class ByteBuffer {
public:
    // Makes room for at least `bytes`; the contents are not kept when the buffer grows.
    // False when the memory cannot be had (the buffer is then empty).
    bool reserve(std::size_t bytes) {
        if (bytes <= capacity_ && data_) return true;
        data_.reset(static_cast<uint8_t*>(av_malloc(bytes ? bytes : 1)));
        capacity_ = data_ ? bytes : 0;
        return static_cast<bool>(data_);
    }
    uint8_t* data() const { return data_.get(); }

private:
    struct Free {
        void operator()(uint8_t* data) const { av_free(data); }
    };
    std::unique_ptr<uint8_t, Free> data_;
    std::size_t capacity_ = 0;
};

}  // namespace reeldeck
