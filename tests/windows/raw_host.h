#pragma once
// A host of reelport written against Windows alone, as the hosts it serves are: it makes
// the file mapping and the two auto-reset events by name, writes their names and a handle
// of the process reelport is to watch (an inheritable duplicate, its own unless told
// otherwise) into the block, and starts reelport.exe with the mapping's name as the whole
// command line. It drives the block by the protocol's layout (protocol/). Only the
// process that made it uses it; reelport is killed when it is destroyed.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_handle.h"
#include "protocol/host_command.h"
#include "protocol/shared_block.h"

namespace wintest {

class RawHost {
public:
    // The mapping (`mappingSize` bytes) and the events, named in the block, with this
    // process's handle at offset 300. Null when one cannot be made.
    static std::unique_ptr<RawHost> make(std::size_t mappingSize = reel::block::kSize);
    ~RawHost();

    std::uint8_t* block() const { return block_; }
    reel::BlockView view() const { return reel::BlockView(block_); }
    const std::string& mappingName() const { return mappingName_; }

    // Makes reelport watch `process` in place of this one (before start).
    bool watch(HANDLE process);
    // Starts reelport.exe (beside this program) with `tail` as its command line's tail: the
    // mapping's name unless given.
    bool start(const std::string& tail = std::string());

    // Writes `code`, sets the request event and waits up to timeoutMs for the response. False
    // when none came (reelport ended, or the time ran out).
    bool request(reel::HostCommand code, DWORD timeoutMs = 60000);
    bool request(std::int32_t code, DWORD timeoutMs = 60000);
    // The same with the stream index written first.
    bool request(reel::HostCommand code, std::int32_t streamIndex, DWORD timeoutMs = 60000);
    std::uint32_t status() const { return view().word(reel::block::kStatus); }
    bool responsePending() const;

    // reelport's exit code once it has ended, waiting up to timeoutMs; none while it runs.
    std::optional<DWORD> waitForEnd(DWORD timeoutMs);
    DWORD serverPid() const { return serverPid_; }

private:
    RawHost() = default;

    platform::UniqueFd mapping_;
    std::uint8_t* block_ = nullptr;
    platform::UniqueFd requestEvent_;
    platform::UniqueFd responseEvent_;
    platform::UniqueFd watched_;  // the inheritable handle whose value is at offset 300
    platform::UniqueFd server_;
    DWORD serverPid_ = 0;
    std::string mappingName_;
};

// reelport.exe beside the running program.
std::string reelportPath();

// The processes whose parent is `parent` and whose program file is `exeName`.
std::vector<DWORD> childrenOf(DWORD parent, const char* exeName);

}  // namespace wintest
