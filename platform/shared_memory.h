#pragma once
// A block of memory shared between processes and found by name: the host's command block.
// POSIX shared memory on Linux; a file mapping backed by the paging file on Windows.
//
// Linux: names are given without a leading '/' (one is added; a name that already has one
// keeps it), and a name holding a '/' after its first character is refused. Windows: names
// are used as written, read as UTF-8 where they are valid UTF-8 and in the ANSI code page
// otherwise (so are the events' names, named_event.h). The mapping stays valid for the
// owner's lifetime; the owner is move-only and single-threaded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/unique_handle.h"

namespace platform {

class SharedMemory {
public:
    // Maps an existing object of at least `size` bytes (reelport's attach). Fails when there
    // is no such object or it is smaller than `size`.
    static std::optional<SharedMemory> open(const std::string& name, std::size_t size);
    // Creates a new object of `size` zero bytes (the host's side). The name is removed
    // again when this owner is destroyed (on Windows: when the last handle to the mapping
    // is closed). Fails when the name is taken.
    static std::optional<SharedMemory> create(const std::string& name, std::size_t size);

    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory();

    // An unnamed block of `size` zero bytes (a memfd on Linux) that no other process can reach
    // until it is handed over. Empty where the system has none to hand over (Windows).
    static std::optional<SharedMemory> createUnnamed(std::size_t size);
    // Hands this unnamed block to the process at the other end of `pipe`, a connected pipe end
    // of named_pipe.h. False when it cannot be sent.
    bool handOver(NativeHandle pipe) const;
    // The receiving side: the handle of a block handed over `pipe`; invalid when none came.
    static UniqueFd receiveHandle(NativeHandle pipe);
    // Maps the whole block that `handle` (from receiveHandle) names. Empty when it cannot.
    static std::optional<SharedMemory> mapHandle(UniqueFd handle);

    // Removes the name of an object this owner created, once every process that needs it has
    // opened it: the object lives on while it is mapped, and nothing is left behind when its
    // processes end, however they end. On Windows a name goes with its last handle anyway:
    // nothing to do.
    void removeName();

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
#if defined(_WIN32)
    SharedMemory(UniqueFd mapping, std::uint8_t* data, std::size_t size);
    void release();

    UniqueFd mapping_;  // keeps the name alive while this owner lives
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
#else
    SharedMemory(std::uint8_t* data, std::size_t size, std::string unlinkName, UniqueFd handle = UniqueFd());
    void release();

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::string unlinkName_;  // empty unless this owner created the object
    UniqueFd handle_;         // an unnamed block's memfd, to hand over
#endif
};

// The OS-level name for a host-given name ("M" becomes "/M"; on Windows it stays "M"), or
// nothing when refused.
std::optional<std::string> systemObjectName(const std::string& name);

}  // namespace platform
