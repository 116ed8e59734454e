#pragma once
// Move-only owner of one OS handle. Traits give the invalid value and how to close:
//   struct Traits { using Handle = ...; static Handle invalid(); static void close(Handle); };
// The handle is closed when the owner is destroyed or reset; release() gives up ownership.

#include <utility>

namespace platform {

template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    Handle get() const { return handle_; }
    bool valid() const { return handle_ != Traits::invalid(); }
    explicit operator bool() const { return valid(); }

    Handle release() { return std::exchange(handle_, Traits::invalid()); }
    void reset(Handle handle = Traits::invalid()) {
        Handle old = std::exchange(handle_, handle);
        if (old != Traits::invalid()) Traits::close(old);
    }

private:
    Handle handle_ = Traits::invalid();
};

struct FdTraits {
    using Handle = int;
    static int invalid() { return -1; }
    static void close(int fd);
};

// A file descriptor, opened close-on-exec by everything in this layer.
using UniqueFd = UniqueHandle<FdTraits>;

}  // namespace platform
