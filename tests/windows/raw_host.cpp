/*
 * Plays the host side of the shared-block protocol with plain Win32 calls. make builds the mapping
 * and the two events under one base name, writes the event names and a process handle into the
 * block, and returns null when a step fails. start launches the server with handle inheritance on,
 * so the watched handle must be in place before it. A request then writes its values into the
 * block, sets one event and waits on the other or on the server's end. The block and the server
 * handle are the state these steps share.
 */
#include "raw_host.h"

#include <tlhelp32.h>

#include <cstring>

namespace wintest {

namespace {

// Keeps names apart within one process: the second host made by process 4120 is
// reelwin-host-4120-2. It is a plain int, so make must not run on two threads at once.
int hostsMade = 0;

std::string programFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path, length);
    // The cut drops the backslash too: C:\\t\\a.exe gives C:\\t, and reelportPath puts one back.
    return folder.substr(0, folder.find_last_of('\\'));
}

// GetCurrentProcess gives a pseudo handle that means the caller in whichever process uses it.
// Duplicating it yields a real handle to this process, and TRUE makes the copy inheritable.
HANDLE inheritableCopy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

}  // namespace

std::string reelportPath() { return programFolder() + "\\reelport.exe"; }

std::unique_ptr<RawHost> RawHost::make(std::size_t mappingSize) {
    std::unique_ptr<RawHost> host(new RawHost());
    const std::string base =
        "reelwin-host-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++hostsMade);
    host->mappingName_ = base;
    // INVALID_HANDLE_VALUE backs the mapping with the paging file, so the block starts zeroed.
    host->mapping_ = platform::adoptHandle(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                              static_cast<DWORD>(mappingSize), base.c_str()));
    if (!host->mapping_) return nullptr;
    host->block_ = static_cast<std::uint8_t*>(MapViewOfFile(host->mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!host->block_) return nullptr;
    const std::string requestName = base + "-request", responseName = base + "-response";
    host->requestEvent_ = platform::adoptHandle(CreateEventA(nullptr, FALSE, FALSE, requestName.c_str()));
    host->responseEvent_ = platform::adoptHandle(CreateEventA(nullptr, FALSE, FALSE, responseName.c_str()));
    if (!host->requestEvent_ || !host->responseEvent_) return nullptr;
    // The extra byte copies the terminating null, which marks where the name ends in the block.
    std::memcpy(host->block_ + reel::block::kRequestEventName, requestName.c_str(), requestName.size() + 1);
    std::memcpy(host->block_ + reel::block::kResponseEventName, responseName.c_str(), responseName.size() + 1);
    if (!host->watch(GetCurrentProcess())) return nullptr;
    return host;
}

RawHost::~RawHost() {
    if (server_ && WaitForSingleObject(server_.get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(server_.get(), 1);
        // TerminateProcess only starts the ending; this wait makes sure the server is gone before
        // the block is unmapped.
        WaitForSingleObject(server_.get(), INFINITE);
    }
    if (block_) UnmapViewOfFile(block_);
}

bool RawHost::watch(HANDLE process) {
    watched_ = platform::adoptHandle(inheritableCopy(process));
    if (!watched_) return false;
    // An inherited handle has the same value in the child, and Windows handles fit in 32 bits, so
    // the number alone is enough.
    view().setInt32(reel::block::kHostProcess, static_cast<std::int32_t>(HandleToLong(watched_.get())));
    return true;
}

bool RawHost::start(const std::string& tail) {
    const std::string program = reelportPath();
    // The quotes keep a folder with spaces in one argument.
    std::string line = "\"" + program + "\" " + (tail.empty() ? mappingName_ : tail);
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &started))
        return false;
    CloseHandle(started.hThread);
    server_ = platform::adoptHandle(started.hProcess);
    serverPid_ = started.dwProcessId;
    return true;
}

bool RawHost::request(std::int32_t code, DWORD timeoutMs) {
    // The code must be in the block before the event wakes the server.
    view().setInt32(reel::block::kCommandCode, code);
    SetEvent(requestEvent_.get());
    HANDLE waits[2] = {responseEvent_.get(), server_.get()};
    if (WaitForMultipleObjects(2, waits, FALSE, timeoutMs) == WAIT_OBJECT_0) return true;
    // An answer set just before reelport ended still counts.
    return WaitForSingleObject(responseEvent_.get(), 0) == WAIT_OBJECT_0;
}

bool RawHost::request(reel::HostCommand code, DWORD timeoutMs) {
    return request(static_cast<std::int32_t>(code), timeoutMs);
}

bool RawHost::request(reel::HostCommand code, std::int32_t streamIndex, DWORD timeoutMs) {
    view().setInt32(reel::layout::kStreamIndex, streamIndex);
    return request(code, timeoutMs);
}

// The event is auto-reset, so a true result uses the response up and a second call returns false.
bool RawHost::responsePending() const { return WaitForSingleObject(responseEvent_.get(), 0) == WAIT_OBJECT_0; }

std::optional<DWORD> RawHost::waitForEnd(DWORD timeoutMs) {
    // The exit code is read only after the process has ended, since a running one reports
    // STILL_ACTIVE.
    if (!server_ || WaitForSingleObject(server_.get(), timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(server_.get(), &code)) return std::nullopt;
    return code;
}

std::vector<DWORD> childrenOf(DWORD parent, const char* exeName) {
    std::vector<DWORD> found;
    platform::UniqueFd snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return found;
    PROCESSENTRY32 entry{};
    // Process32First fails unless the size is set first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.get(), &entry); more; more = Process32Next(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID == parent && lstrcmpiA(entry.szExeFile, exeName) == 0)
            found.push_back(entry.th32ProcessID);
    }
    return found;
}

}  // namespace wintest
