#include "platform/pipe_io.h"

#include <windows.h>

#include <algorithm>

namespace platform {

namespace {

// The most one ReadFile or WriteFile moves.
constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;
// How often a wait on a process looks at the pipe in between.
constexpr DWORD kLookSliceMs = 5;

bool peerGone(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

// One ReadFile or WriteFile of at most kLargestTransfer bytes, waited for to its end.
bool transfer(bool reading, HANDLE handle, void* buffer, std::size_t length, DWORD& done, DWORD& error) {
    done = 0;
    error = 0;
    // reelport's pipe ends are opened for overlapped I/O (see named_pipe_win.cpp), on which
    // ReadFile and WriteFile need an OVERLAPPED with an event; on other handles it does no
    // harm, and the call completes before it returns. One event per call: a thread_local one
    // would be closed by mingw-w64's thread-exit destructors, which crash under Wine.
    UniqueFd event = adoptHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        error = GetLastError();
        return false;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    const auto part = static_cast<DWORD>(std::min(length, kLargestTransfer));
    const BOOL started = reading ? ReadFile(handle, buffer, part, nullptr, &overlapped)
                                 : WriteFile(handle, buffer, part, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        error = GetLastError();
        return false;
    }
    if (GetOverlappedResult(handle, &overlapped, &done, TRUE)) return true;
    error = GetLastError();
    return false;
}

// Readable: data waits, or the writer is gone (or the pipe failed), so a read returns at once.
bool readable(HANDLE pipe) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return true;
    return available > 0;
}

}  // namespace

IoResult readSome(NativeHandle fd, void* buffer, std::size_t length) {
    // A ReadFile of nothing may wait for data on a pipe; reading nothing needs no call.
    if (length == 0) return {IoStatus::Ok, 0, 0};
    for (;;) {
        DWORD got = 0, error = 0;
        if (transfer(true, fd, buffer, length, got, error)) {
            if (got > 0) return {IoStatus::Ok, got, 0};
            continue;  // a write of zero bytes arrives as a read of zero bytes: not the end
        }
        return {peerGone(error) ? IoStatus::Closed : IoStatus::Failed, 0, static_cast<int>(error)};
    }
}

IoResult writeAll(NativeHandle fd, const void* data, std::size_t length) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < length) {
        DWORD put = 0, error = 0;
        if (!transfer(false, fd, const_cast<char*>(bytes + done), length - done, put, error))
            return {peerGone(error) ? IoStatus::Closed : IoStatus::Failed, done, static_cast<int>(error)};
        done += put;
    }
    return {IoStatus::Ok, done, 0};
}

bool waitReadable(NativeHandle fd, int timeoutMs) { return waitReadableOrExit(fd, FdTraits::invalid(), timeoutMs); }

bool waitReadableOrExit(NativeHandle fd, NativeHandle exitFd, int timeoutMs) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (readable(fd)) return true;
        DWORD slice = kLookSliceMs;
        if (timeoutMs >= 0) {
            const ULONGLONG spent = GetTickCount64() - start;
            if (spent >= static_cast<ULONGLONG>(timeoutMs)) return false;
            slice = static_cast<DWORD>(std::min<ULONGLONG>(slice, static_cast<ULONGLONG>(timeoutMs) - spent));
        }
        if (exitFd == FdTraits::invalid()) {
            Sleep(slice);
        } else if (WaitForSingleObject(exitFd, slice) == WAIT_OBJECT_0) {
            return readable(fd);
        }
    }
}

}  // namespace platform
