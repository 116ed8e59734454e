#pragma once
// Test helpers around reelport_fake (reelport's server with the test media source of
// fake_media_source.cpp), driven through the host library and real shared memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_session.h"
#include "test_support.h"

namespace reeltest {

// A session on a freshly started reelport_fake, with a folder for the fake's files.
class FakeServer {
public:
    FakeServer();
    bool started() const { return session_ != nullptr; }
    reel::host::HostSession& host() { return *session_; }
    std::uint8_t* block() const { return session_->block(); }

    // Writes a description file for the fake source (see fake_media_source.cpp) and
    // returns its path, for OpenSource.
    std::string describe(const std::string& name, const std::string& description);
    // Describes "clip.fake" so, opens it, and forgets the calls so far. True on status 0.
    bool openSource(const std::string& description);
    // The lines the fake has logged since the last call.
    std::vector<std::string> newCalls();
    const TempDir& folder() const { return folder_; }

private:
    TempDir folder_;
    std::unique_ptr<reel::host::HostSession> session_;
    std::size_t callsSeen_ = 0;
};

// The lines the fake has logged into `folder` after the first `seen`; moves `seen` past them.
std::vector<std::string> newCallLines(const TempDir& folder, std::size_t& seen);

// Little-endian fields of the block, decoded without the server's own layout code.
std::uint32_t wordAt(const std::uint8_t* block, std::size_t offset);
double realAt(const std::uint8_t* block, std::size_t offset);
void putWord(std::uint8_t* block, std::size_t offset, std::uint32_t value);
void putReal(std::uint8_t* block, std::size_t offset, double value);

// A half-open range of block offsets.
struct ByteRange {
    std::size_t begin;
    std::size_t end;
};

// Empty when `after` equals `before` outside `allowed`; otherwise says where the first
// difference lies, what it was and what it became.
std::string changesOutside(const std::vector<std::uint8_t>& before, const std::uint8_t* after,
                           const std::vector<ByteRange>& allowed);

// The first offset at which `bytes` differs from what `expected(k)` gives for its k-th byte,
// as a message; empty when all agree.
template <typename Expected>
std::string firstDifference(const std::uint8_t* bytes, std::size_t size, Expected expected) {
    for (std::size_t k = 0; k < size; ++k)
        if (bytes[k] != expected(k))
            return "byte " + std::to_string(k) + " is " + std::to_string(bytes[k]) + ", expected " +
                   std::to_string(static_cast<int>(expected(k)));
    return std::string();
}

}  // namespace reeltest
