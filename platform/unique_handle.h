#pragma once
// Move-only owner of one OS handle. Traits give the invalid value and how to close:
//   struct Traits { using Handle = ...; static Handle invalid(); static void close(Handle); };
// The handle is closed when the owner is destroyed or reset; release() gives up ownership.

#include <cstdint>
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

#if defined(_WIN32)
// A kernel object's HANDLE, closed with CloseHandle. INVALID_HANDLE_VALUE is the invalid
// value; the calls that answer NULL on failure are turned into it where they are made.
struct FdTraits {
    using Handle = void*;
    static void* invalid() { return reinterpret_cast<void*>(~std::uintptr_t{0}); }
    static void close(void* handle);
};
#else
struct FdTraits {
    using Handle = int;
    static int invalid() { return -1; }
    static void close(int fd);
};
#endif

// The OS's handle of a pipe end or a process: a file descriptor on Linux, opened
// close-on-exec by everything in this layer; a HANDLE on Windows, not inheritable unless a
// call says so.
using UniqueFd = UniqueHandle<FdTraits>;
using NativeHandle = FdTraits::Handle;

#if defined(_WIN32)
// Owns the result of a call that answers NULL on failure (CreateEventA, OpenProcess and
// others): NULL becomes the invalid value.
inline UniqueFd adoptHandle(void* handle) { return UniqueFd(handle ? handle : FdTraits::invalid()); }
#endif

}  // namespace platform
