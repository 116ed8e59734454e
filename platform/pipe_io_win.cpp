#include "platform/pipe_io.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// The most one ReadFile or WriteFile moves.
constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;
// How often a wait on a process looks at the pipe in between.
constexpr DWORD kLookSliceMs = 5;

bool peerGone(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

// How a transfer ended.
enum class Transfer { Done, Failed, TimedOut, Abandoned };

// One ReadFile or WriteFile of at most kLargestTransfer bytes, waited for to its end or until
// `limit` ends the wait (the transfer is then cancelled; what it moved before still counts).
Transfer transfer(bool reading, HANDLE handle, void* buffer, std::size_t length, DWORD& done, DWORD& error,
                  const WaitLimit& limit) {
    done = 0;
    error = 0;
    // reelport's pipe ends are opened for overlapped I/O (see named_pipe_win.cpp), on which
    // ReadFile and WriteFile need an OVERLAPPED with an event; on other handles it does no
    // harm, and the call completes before it returns. One event per call: a thread_local one
    // would be closed by mingw-w64's thread-exit destructors, which crash under Wine.
    UniqueFd event = adoptHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        error = GetLastError();
        return Transfer::Failed;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    const auto part = static_cast<DWORD>(std::min(length, kLargestTransfer));
    const BOOL started = reading ? ReadFile(handle, buffer, part, nullptr, &overlapped)
                                 : WriteFile(handle, buffer, part, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        error = GetLastError();
        return Transfer::Failed;
    }
    Transfer ending = Transfer::Done;
    if (limit.watched != FdTraits::invalid() || limit.timeoutMs >= 0) {
        HANDLE waits[2] = {event.get(), limit.watched};
        const DWORD count = limit.watched != FdTraits::invalid() ? 2 : 1;
        const DWORD woke =
            WaitForMultipleObjects(count, waits, FALSE, limit.timeoutMs < 0 ? INFINITE : DWORD(limit.timeoutMs));
        if (woke != WAIT_OBJECT_0) {
            CancelIoEx(handle, &overlapped);
            ending = woke == WAIT_OBJECT_0 + 1 ? Transfer::Abandoned : Transfer::TimedOut;
        }
    }
    // Also after a cancel: the operation must be over before `overlapped` goes, and bytes
    // that came just before the cancel are not lost.
    if (GetOverlappedResult(handle, &overlapped, &done, TRUE)) return done > 0 ? Transfer::Done : ending;
    error = GetLastError();
    return error == ERROR_OPERATION_ABORTED && ending != Transfer::Done ? ending : Transfer::Failed;
}

// Readable: data waits, or the writer is gone (or the pipe failed), so a read returns at once.
bool readable(HANDLE pipe) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return true;
    return available > 0;
}

}  // namespace

IoResult readSome(NativeHandle fd, void* buffer, std::size_t length, const WaitLimit& limit) {
    // A ReadFile of nothing may wait for data on a pipe; reading nothing needs no call.
    if (length == 0) return {Status::Ok, 0, 0};
    for (;;) {
        DWORD got = 0, error = 0;
        switch (transfer(true, fd, buffer, length, got, error, limit)) {
            case Transfer::Done:
                if (got > 0) return {Status::Ok, got, 0};
                continue;  // a write of zero bytes arrives as a read of zero bytes: not the end
            case Transfer::TimedOut:
                return {Status::TimedOut, 0, 0};
            case Transfer::Abandoned:
                return {Status::Abandoned, 0, 0};
            case Transfer::Failed:
                break;
        }
        return {peerGone(error) ? Status::Closed : Status::Failed, 0, static_cast<int>(error)};
    }
}

IoResult writeAll(NativeHandle fd, const void* data, std::size_t length) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < length) {
        DWORD put = 0, error = 0;
        if (transfer(false, fd, const_cast<char*>(bytes + done), length - done, put, error, WaitLimit()) !=
            Transfer::Done)
            return {peerGone(error) ? Status::Closed : Status::Failed, done, static_cast<int>(error)};
        done += put;
    }
    return {Status::Ok, done, 0};
}

bool waitReadable(NativeHandle fd, int timeoutMs) {
    return waitReadableOrExit(fd, FdTraits::invalid(), WaitLimit{FdTraits::invalid(), timeoutMs}) == Wake::Readable;
}

Wake waitReadableOrExit(NativeHandle fd, NativeHandle exitFd, const WaitLimit& limit) {
    const ULONGLONG start = GetTickCount64();
    std::vector<HANDLE> ends;
    if (limit.watched != FdTraits::invalid()) ends.push_back(limit.watched);
    if (exitFd != FdTraits::invalid()) ends.push_back(exitFd);
    for (;;) {
        if (readable(fd)) return Wake::Readable;
        DWORD slice = kLookSliceMs;
        if (limit.timeoutMs >= 0) {
            const ULONGLONG spent = GetTickCount64() - start;
            if (spent >= static_cast<ULONGLONG>(limit.timeoutMs)) return Wake::TimedOut;
            slice = static_cast<DWORD>(std::min<ULONGLONG>(slice, static_cast<ULONGLONG>(limit.timeoutMs) - spent));
        }
        if (ends.empty()) {
            Sleep(slice);
            continue;
        }
        const DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(ends.size()), ends.data(), FALSE, slice);
        if (woke == WAIT_FAILED) Sleep(slice);
        if (woke >= WAIT_OBJECT_0 + ends.size()) continue;
        if (ends[woke - WAIT_OBJECT_0] == limit.watched) return Wake::Abandoned;
        return readable(fd) ? Wake::Readable : Wake::Exited;
    }
}

}  // namespace platform
