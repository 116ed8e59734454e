/*
 * Runs the fake server in a host session and reads back what it did from two places: the call log
 * in the session's folder and the raw bytes of the shared block. Description files go into that
 * same folder because the fake writes its log beside the file it opens. callsSeen_ counts the log
 * lines already handed out, so each look at the log yields only later ones.
 */
#include "fake_server.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace reeltest {

// session_ can be null afterwards, so a test checks started() before it uses host(), block() or
// openSource(), which dereference it.
FakeServer::FakeServer() {
    reel::host::SessionOptions options;
    options.serverPath = programPath("reelport_fake");
    session_ = reel::host::HostSession::start(options);
}

std::string FakeServer::describe(const std::string& name, const std::string& description) {
    std::string path = folder_.file(name);
    writeFile(path, description);
    return path;
}

bool FakeServer::openSource(const std::string& description) {
    bool opened = session_->openSource(describe("clip.fake", description)).ok();
    // The log lines of the opening are dropped even when it failed.
    newCalls();
    return opened;
}

std::vector<std::string> FakeServer::newCalls() { return newCallLines(folder_, callsSeen_); }

std::vector<std::string> newCallLines(const TempDir& folder, std::size_t& seen) {
    std::istringstream log(readFile(folder.file("calls.log")));
    std::vector<std::string> lines;
    std::size_t index = 0;
    for (std::string line; std::getline(log, line); ++index)
        if (index >= seen) lines.push_back(line);
    seen += lines.size();
    return lines;
}

std::uint32_t wordAt(const std::uint8_t* block, std::size_t offset) {
    std::uint32_t value;
    // Copying the bytes lets offset be unaligned.
    std::memcpy(&value, block + offset, 4);
    return value;
}

double realAt(const std::uint8_t* block, std::size_t offset) {
    double value;
    std::memcpy(&value, block + offset, 8);
    return value;
}

void putWord(std::uint8_t* block, std::size_t offset, std::uint32_t value) { std::memcpy(block + offset, &value, 4); }

void putReal(std::uint8_t* block, std::size_t offset, double value) { std::memcpy(block + offset, &value, 8); }

std::string changesOutside(const std::vector<std::uint8_t>& before, const std::uint8_t* after,
                           const std::vector<ByteRange>& allowed) {
    constexpr std::size_t kPage = 4096;
    // Comparing by page first keeps the byte walk to pages that differ. `after` must be at least
    // as long as `before`; the last page may be short.
    for (std::size_t page = 0; page < before.size(); page += kPage) {
        std::size_t end = std::min(before.size(), page + kPage);
        if (std::memcmp(before.data() + page, after + page, end - page) == 0) continue;
        for (std::size_t offset = page; offset < end; ++offset) {
            if (before[offset] == after[offset]) continue;
            bool permitted = false;
            for (const ByteRange& range : allowed)
                permitted = permitted || (offset >= range.begin && offset < range.end);
            if (!permitted)
                return "byte " + std::to_string(offset) + " changed from " + std::to_string(before[offset]) + " to " +
                       std::to_string(after[offset]);
        }
    }
    return std::string();
}

}  // namespace reeltest
