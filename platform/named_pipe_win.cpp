#include "platform/named_pipe.h"

#include <windows.h>

#include <initializer_list>

namespace platform {

namespace {

constexpr char kPipeNamespace[] = "\\\\.\\pipe\\";

// A worker that finds the pipe busy (reelport is dropping another process's connection)
// waits for it this long, this many times.
constexpr DWORD kBusyWaitMs = 2000;
constexpr int kBusyAttempts = 5;

// The pipe's name in the local pipe namespace; a name given with the namespace keeps it.
std::string pipePath(const std::string& name) {
    if (name.compare(0, sizeof kPipeNamespace - 1, kPipeNamespace) == 0) return name;
    return kPipeNamespace + name;
}

// Waits for a client to open the pipe; false when the worker ends first, `limit` ends the
// wait, or the pipe fails. The pipe is opened for overlapped I/O so that the wait can take
// all of these in.
bool awaitClient(HANDLE pipe, HANDLE event, HANDLE workerEnd, const WaitLimit& limit) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    ResetEvent(event);
    if (ConnectNamedPipe(pipe, &overlapped)) return true;
    switch (GetLastError()) {
        case ERROR_PIPE_CONNECTED:  // opened before the call: connected all the same
        case ERROR_NO_DATA:         // opened and closed again: what it wrote can still be read
            return true;
        case ERROR_IO_PENDING:
            break;
        default:
            return false;
    }
    HANDLE waits[3] = {event};
    DWORD count = 1;
    for (HANDLE end : {workerEnd, limit.watched})
        if (end != FdTraits::invalid()) waits[count++] = end;
    const DWORD woke =
        WaitForMultipleObjects(count, waits, FALSE, limit.timeoutMs < 0 ? INFINITE : DWORD(limit.timeoutMs));
    if (woke != WAIT_OBJECT_0) CancelIoEx(pipe, &overlapped);
    // Also after a cancel: the operation must be over before `overlapped` goes, and a client
    // that came just before the cancel is connected.
    DWORD ignored = 0;
    if (GetOverlappedResult(pipe, &overlapped, &ignored, TRUE)) return true;
    const DWORD error = GetLastError();
    return error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA;
}

}  // namespace

std::optional<PipeListener> PipeListener::create(const std::string& name, int bufferBytes) {
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    // One instance, and the first one: a name that some other process made already is
    // refused instead of shared.
    HANDLE pipe = CreateNamedPipeA(
        pipePath(name).c_str(),
        PIPE_ACCESS_INBOUND | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        static_cast<DWORD>(bufferBytes > 0 ? bufferBytes : 0), 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return std::nullopt;
    UniqueFd owned(pipe);
    // Wine 8 ignores FILE_FLAG_FIRST_PIPE_INSTANCE and joins a pipe that another process made
    // as one more of its instances: this one must be the only one.
    DWORD instances = 0;
    if (!GetNamedPipeHandleStateA(pipe, nullptr, &instances, nullptr, nullptr, nullptr, 0) || instances != 1)
        return std::nullopt;
    return PipeListener(std::move(owned), bufferBytes);
}

UniqueFd PipeListener::acceptFrom(ChildProcess& worker, const WaitLimit& limit) {
    if (!socket_) return UniqueFd();
    UniqueFd event = adoptHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!event) return UniqueFd();
    for (;;) {
        if (!awaitClient(socket_.get(), event.get(), worker.exitFd(), limit)) return UniqueFd();
        ULONG client = 0;
        if (GetNamedPipeClientProcessId(socket_.get(), &client) && static_cast<ProcessId>(client) == worker.pid())
            return std::move(socket_);
        DisconnectNamedPipe(socket_.get());  // not our worker: drop it and wait again
    }
}

UniqueFd connectNamedPipe(const std::string& name, int) {
    // The send buffer is the server's to size: its in-buffer holds what the worker writes ahead.
    const std::string path = pipePath(name);
    for (int attempt = 0; attempt < kBusyAttempts; ++attempt) {
        // SECURITY_IDENTIFICATION: whoever serves the pipe may learn who we are, not act as us.
        HANDLE pipe = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) return UniqueFd(pipe);
        if (GetLastError() != ERROR_PIPE_BUSY) return UniqueFd();
        WaitNamedPipeA(path.c_str(), kBusyWaitMs);
    }
    return UniqueFd();
}

bool namedPipesCarryReplies() { return false; }

}  // namespace platform
