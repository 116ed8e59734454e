#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/wide_text_win.h"

namespace platform {

namespace {

// The exit code TerminateProcess gives a child its owner kills: "the process terminated
// unexpectedly". Above 255, so the child counts as killed.
constexpr UINT kKilledExitCode = ERROR_PROCESS_ABORTED;

// reap()'s options: wait for the end, or only look.
constexpr int kWaitForEnd = 0;
constexpr int kLookOnly = 1;

ExitStatus statusFromCode(DWORD code) {
    ExitStatus status;
    if (code <= 255) {
        status.exited = true;
        status.code = static_cast<int>(code);
    } else {
        status.signal = static_cast<int>(code);
    }
    return status;
}

// Appends `argument` so that the C runtime's and CommandLineToArgvW's splitting give it back
// whole: quoted when it is empty or holds a blank, a tab, a new line or a quote; inside the
// quotes a quote is escaped with a backslash, and backslashes are doubled where they come
// before a quote (or before the closing quote).
void appendQuoted(std::wstring& line, const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    for (std::size_t at = 0;; ++at) {
        std::size_t backslashes = 0;
        while (at < argument.size() && argument[at] == L'\\') {
            ++at;
            ++backslashes;
        }
        if (at == argument.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (argument[at] == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += argument[at];
    }
    line += L'"';
}

// The program file to run: '/' read as '\', and ".exe" added to a name without an
// extension, as CreateProcessW would do when it looked the name up itself.
std::wstring programFile(const std::wstring& program) {
    std::wstring path = program;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    const std::size_t separator = path.find_last_of(L"\\:");
    const std::size_t nameStart = separator == std::wstring::npos ? 0 : separator + 1;
    if (path.find(L'.', nameStart) == std::wstring::npos) path += L".exe";
    return path;
}

UniqueFd inheritableCopy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return UniqueFd();
    return adoptHandle(copy);
}

// The null device, inheritable: the child's standard handles that lead nowhere.
UniqueFd inheritableNullDevice(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return UniqueFd(
        CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
}

// The attribute list that names the only handles a child inherits.
class InheritList {
public:
    explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        list_ = list;
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~InheritList() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;  // read by CreateProcessW, so kept until then
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The job of the children that end with this process: its processes are killed when its
// last handle, this one, is closed, that is when this process ends, however it ends. So no
// worker outlives a reelport that was killed, holding on to its pipes.
HANDLE childrenJob() {
    static const UniqueFd job = [] {
        UniqueFd made = adoptHandle(CreateJobObjectW(nullptr, nullptr));
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (made && !SetInformationJobObject(made.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
            made.reset();
        return made;
    }();
    return job.get();
}

}  // namespace

// Windows keeps no zombies: "reaping" is learning the exit code once the process has ended.
bool ChildProcess::reap(int options) {
    if (status_ || !pidfd_) return true;
    const DWORD woke = WaitForSingleObject(pidfd_.get(), options == kLookOnly ? 0 : INFINITE);
    if (woke == WAIT_TIMEOUT) return false;
    DWORD code = 0;
    status_ = woke == WAIT_OBJECT_0 && GetExitCodeProcess(pidfd_.get(), &code) ? statusFromCode(code) : ExitStatus{};
    return true;
}

bool ChildProcess::hasExited() { return reap(kLookOnly); }

std::optional<ExitStatus> ChildProcess::waitForExit(int timeoutMs) {
    if (status_) return status_;
    if (timeoutMs < 0) {
        reap(kWaitForEnd);
        return status_;
    }
    if (pidfd_) WaitForSingleObject(pidfd_.get(), static_cast<DWORD>(timeoutMs));
    if (!reap(kLookOnly)) return std::nullopt;
    return status_;
}

void ChildProcess::killAndReap() {
    if (!pidfd_ || status_) return;
    TerminateProcess(pidfd_.get(), kKilledExitCode);
    reap(kWaitForEnd);
}

std::optional<ChildProcess> spawnProcess(const SpawnRequest& request) {
    if (request.arguments.empty()) return std::nullopt;
    // Every text goes to the child as UTF-16, so that a name outside the ANSI code page
    // arrives whole; each is read as UTF-8 where it is valid UTF-8, else in the ANSI code page.
    std::wstring line;
    for (const std::string& argument : request.arguments) {
        if (argument.find('\0') != std::string::npos) return std::nullopt;
        if (!line.empty()) line += L' ';
        appendQuoted(line, widened(argument));
    }
    const std::wstring program = programFile(widened(request.arguments[0]));
    const std::wstring directory = widened(request.workingDirectory);

    UniqueFd input = inheritableNullDevice(GENERIC_READ);
    UniqueFd readEnd, output, error;
    if (request.captureStdout) {
        HANDLE readHandle = nullptr, writeHandle = nullptr;
        if (!CreatePipe(&readHandle, &writeHandle, nullptr, 0)) return std::nullopt;
        readEnd = adoptHandle(readHandle);
        output = adoptHandle(writeHandle);
        SetHandleInformation(output.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    } else {
        output = inheritableNullDevice(GENERIC_WRITE);
    }
    HANDLE ownError = GetStdHandle(STD_ERROR_HANDLE);
    if (!request.stderrToStdout && ownError && ownError != INVALID_HANDLE_VALUE) error = inheritableCopy(ownError);
    if (!request.stderrToStdout && !error) error = inheritableNullDevice(GENERIC_WRITE);
    HANDLE errorHandle = request.stderrToStdout ? output.get() : error.get();
    if (!input || !output || !errorHandle || errorHandle == INVALID_HANDLE_VALUE) return std::nullopt;

    std::vector<HANDLE> inherited = {input.get(), output.get()};
    if (errorHandle != output.get()) inherited.push_back(errorHandle);
    if (request.passWatchToken) {
        const std::int32_t token = ProcessWatch::tokenForChildren();
        if (token <= 0) return std::nullopt;
        inherited.push_back(LongToHandle(token));
    }
    InheritList inheritList(std::move(inherited));
    if (!inheritList.get()) return std::nullopt;

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = errorHandle;
    startup.lpAttributeList = inheritList.get();

    // Children inherit the error mode: a worker that crashes ends without an error box. A
    // console program runs detached: no console, so no window and no console host process
    // (one would hold the child's standard handles a moment after the child has ended).
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    std::vector<wchar_t> commandLine(line.begin(), line.end());
    commandLine.push_back(L'\0');
    PROCESS_INFORMATION started{};
    // A child that ends with this one starts suspended, so that it runs only once in the job.
    const DWORD suspended = request.endsWithParent ? CREATE_SUSPENDED : 0;
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT | DETACHED_PROCESS | suspended, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo, &started))
        return std::nullopt;
    if (request.endsWithParent) {
        // Where the job cannot be had, or this process's own job allows no other, the child
        // runs unbound.
        if (childrenJob() != FdTraits::invalid()) AssignProcessToJobObject(childrenJob(), started.hProcess);
        ResumeThread(started.hThread);
    }
    CloseHandle(started.hThread);
    return ChildProcess(static_cast<ProcessId>(started.dwProcessId), adoptHandle(started.hProcess), std::move(readEnd));
}

std::string currentExecutableDirectory() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return ".";
        if (length < buffer.size()) {
            std::string path = toUtf8(std::wstring(buffer.data(), length));
            const std::size_t separator = path.find_last_of("\\/");
            if (separator == std::string::npos) return ".";
            return path.substr(0, separator);  // "C:" for a program in a drive's root
        }
        buffer.resize(buffer.size() * 2);
    }
}

int currentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

// An ended child leaves nothing behind on Windows but its handle, which its owner closes.
void reapEndedChildren() {}

ProcessWatch ProcessWatch::open(std::int32_t token) {
    if (token <= 0) return ProcessWatch(UniqueFd());
    HANDLE own = nullptr;
    // A copy of our own, so that the watch never closes the host's handle; a token that is no
    // handle here fails now, and one that is no process fails GetExitCodeProcess.
    if (!DuplicateHandle(GetCurrentProcess(), LongToHandle(token), GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return ProcessWatch(UniqueFd());
    return ProcessWatch(adoptHandle(own));
}

std::int32_t ProcessWatch::tokenForChildren() {
    // Kernel handles fit in 32 bits (so that 32-bit and 64-bit processes can share them),
    // which is what the block's field holds.
    static const UniqueFd self = [] {
        HANDLE handle = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &handle,
                             SYNCHRONIZE | PROCESS_QUERY_INFORMATION, TRUE, 0))
            return UniqueFd();
        return adoptHandle(handle);
    }();
    return self ? static_cast<std::int32_t>(HandleToLong(self.get())) : 0;
}

NativeHandle ProcessWatch::exitHandle() const {
    // A host may have given a handle that can be asked for its exit code but not waited for
    // (no SYNCHRONIZE right): the waits then leave it to isAlive().
    if (!pidfd_ || WaitForSingleObject(pidfd_.get(), 0) == WAIT_FAILED) return FdTraits::invalid();
    return pidfd_.get();
}

bool ProcessWatch::isAlive() const {
    DWORD code = 0;
    // As the host's process handle is meant to be used: an exit code of STILL_ACTIVE (259)
    // means it runs, also for a host that would end with 259 itself.
    return pidfd_ && GetExitCodeProcess(pidfd_.get(), &code) && code == STILL_ACTIVE;
}

}  // namespace platform
