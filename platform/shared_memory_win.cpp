/*
 * Builds named blocks from a pagefile-backed mapping object and a view of it. Both open and create
 * first check the name, then obtain the mapping handle, then map the view, and an early return
 * closes whatever handle was already obtained. The owner keeps handle and view together, since the
 * name lives as long as some handle to the mapping is open.
 */
#include "platform/shared_memory.h"

#include <windows.h>

#include <utility>

#include "platform/wide_text_win.h"

namespace platform {

// Slashes pass unchanged here, unlike on Linux; an embedded null is refused because the wide name
// would end at it.
std::optional<std::string> systemObjectName(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    return name;
}

SharedMemory::SharedMemory(UniqueFd mapping, std::uint8_t* data, std::size_t size)
    : mapping_(std::move(mapping)), data_(data), size_(size) {}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : mapping_(std::move(other.mapping_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        // This owner's old view and handle go first; overwriting data_ would lose the only pointer
        // that can unmap the view.
        release();
        mapping_ = std::move(other.mapping_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SharedMemory::~SharedMemory() { release(); }

void SharedMemory::removeName() {}

void SharedMemory::release() {
    if (data_) UnmapViewOfFile(data_);
    mapping_.reset();
    data_ = nullptr;
    size_ = 0;
}

// A view of the first `size` bytes. MapViewOfFile refuses a view larger than the mapping.
static std::uint8_t* mapView(HANDLE mapping, std::size_t size) {
    return static_cast<std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size));
}

std::optional<SharedMemory> SharedMemory::open(const std::string& name, std::size_t size) {
    auto full = systemObjectName(name);
    if (!full) return std::nullopt;
    UniqueFd mapping = adoptHandle(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, widened(*full).c_str()));
    if (!mapping) return std::nullopt;
    std::uint8_t* data = mapView(mapping.get(), size);
    if (!data) return std::nullopt;
    // size_ records the length asked for, even when the existing mapping is larger.
    return SharedMemory(std::move(mapping), data, size);
}

std::optional<SharedMemory> SharedMemory::create(const std::string& name, std::size_t size) {
    auto full = systemObjectName(name);
    if (!full) return std::nullopt;
    const auto wide = static_cast<std::uint64_t>(size);
    // The size travels as two 32-bit halves: 5 GiB is 0x140000000, which gives a high half of 1
    // and a low half of 0x40000000.
    HANDLE handle = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(wide >> 32),
                                       static_cast<DWORD>(wide & 0xFFFFFFFFu), widened(*full).c_str());
    // On a taken name the call still succeeds and returns a handle to the existing mapping; just
    // the last error tells, so it is read before another call can replace it.
    const DWORD error = GetLastError();
    UniqueFd mapping = adoptHandle(handle);
    // Returning here closes the handle, which leaves the other owner's mapping in place.
    if (!mapping || error == ERROR_ALREADY_EXISTS) return std::nullopt;
    std::uint8_t* data = mapView(mapping.get(), size);
    if (!data) return std::nullopt;
    return SharedMemory(std::move(mapping), data, size);
}

// The frame ring is a Linux matter: reelport.exe hands none over, and its workers write their
// frames into the video pipe.
std::optional<SharedMemory> SharedMemory::createUnnamed(std::size_t) { return std::nullopt; }

bool SharedMemory::handOver(NativeHandle) const { return false; }

UniqueFd SharedMemory::receiveHandle(NativeHandle) { return UniqueFd(); }

std::optional<SharedMemory> SharedMemory::mapHandle(UniqueFd) { return std::nullopt; }

}  // namespace platform
