/*
 * Backs a block with a descriptor that is sized or measured, then mapped shared for reading and
 * writing. Named blocks drop their descriptor once mapped, because a mapping outlives it. An
 * unnamed block keeps its memfd so that handOver can send it through a pipe; the other process
 * takes it with receiveHandle and passes it to mapHandle, and both then see the same bytes. A
 * non-empty unlinkName_ marks the owner that must remove the name.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/descriptors_linux.h"
#include "platform/unique_handle.h"

namespace platform {

std::optional<std::string> systemObjectName(const std::string& name) {
    std::string full = (!name.empty() && name[0] == '/') ? name : "/" + name;
    // An empty name has become "/", which is too short; "a/b" has become "/a/b", whose second
    // slash at index 2 refuses it.
    if (full.size() < 2 || full.find('/', 1) != std::string::npos) return std::nullopt;
    // An embedded null would cut the name short at c_str(), so two different names could reach one
    // object.
    if (full.find('\0') != std::string::npos || full.size() > 255) return std::nullopt;
    return full;
}

SharedMemory::SharedMemory(std::uint8_t* data, std::size_t size, std::string unlinkName, UniqueFd handle)
    : data_(data), size_(size), unlinkName_(std::move(unlinkName)), handle_(std::move(handle)) {}

// The name is exchanged for an empty string because a moved-from string may keep its text, and the
// source's destructor would then unlink an object it no longer owns.
SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      unlinkName_(std::exchange(other.unlinkName_, std::string())),
      handle_(std::move(other.handle_)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        unlinkName_ = std::exchange(other.unlinkName_, std::string());
        handle_ = std::move(other.handle_);
    }
    return *this;
}

SharedMemory::~SharedMemory() { release(); }

void SharedMemory::removeName() {
    if (!unlinkName_.empty()) shm_unlink(unlinkName_.c_str());
    unlinkName_.clear();
}

// Does nothing for a moved-from owner, whose pointer, name and handle are all empty.
void SharedMemory::release() {
    if (data_) munmap(data_, size_);
    removeName();
    handle_.reset();
    data_ = nullptr;
    size_ = 0;
}

static std::uint8_t* mapWhole(int fd, std::size_t size) {
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return address == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(address);
}

std::optional<SharedMemory> SharedMemory::open(const std::string& name, std::size_t size) {
    auto full = systemObjectName(name);
    if (!full) return std::nullopt;
    UniqueFd fd(shm_open(full->c_str(), O_RDWR | O_CLOEXEC, 0));
    if (!fd) return std::nullopt;
    // A smaller object would map, but touching the missing part raises SIGBUS.
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || info.st_size < 0 || static_cast<std::size_t>(info.st_size) < size)
        return std::nullopt;
    std::uint8_t* data = mapWhole(fd.get(), size);
    if (!data) return std::nullopt;
    return SharedMemory(data, size, std::string());
}

std::optional<SharedMemory> SharedMemory::create(const std::string& name, std::size_t size) {
    auto full = systemObjectName(name);
    if (!full) return std::nullopt;
    // O_EXCL makes a taken name fail instead of attaching to someone else's object; 0600 keeps
    // other users out.
    UniqueFd fd(shm_open(full->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return std::nullopt;
    std::uint8_t* data = nullptr;
    // A new object has length zero, so it must be sized before its pages can be touched.
    if (ftruncate(fd.get(), static_cast<off_t>(size)) == 0) data = mapWhole(fd.get(), size);
    if (!data) {
        // The name exists but no owner holds it yet, so no destructor would remove it.
        shm_unlink(full->c_str());
        return std::nullopt;
    }
    return SharedMemory(data, size, *full);
}

std::optional<SharedMemory> SharedMemory::createUnnamed(std::size_t size) {
    UniqueFd fd(memfd_create("reelport-frames", MFD_CLOEXEC));
    if (!fd || ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return std::nullopt;
    std::uint8_t* data = mapWhole(fd.get(), size);
    if (!data) return std::nullopt;
    return SharedMemory(data, size, std::string(), std::move(fd));
}

bool SharedMemory::handOver(int pipe) const {
    static const char kBlock = 'M';
    // Blocks from open, create and mapHandle hold no descriptor, so they answer false.
    return handle_ && sendMessage(pipe, &kBlock, 1, handle_.get());
}

UniqueFd SharedMemory::receiveHandle(int pipe) {
    char tag = 0;
    UniqueFd handle;
    if (receiveMessage(pipe, &tag, 1, handle) != 1) return UniqueFd();
    return handle;
}

std::optional<SharedMemory> SharedMemory::mapHandle(UniqueFd handle) {
    struct stat info {};
    // The length is read from the descriptor, as the message carries none; mmap refuses a length
    // of zero.
    if (!handle || fstat(handle.get(), &info) != 0 || info.st_size <= 0) return std::nullopt;
    const auto size = static_cast<std::size_t>(info.st_size);
    std::uint8_t* data = mapWhole(handle.get(), size);
    if (!data) return std::nullopt;
    return SharedMemory(data, size, std::string());
}

}  // namespace platform
