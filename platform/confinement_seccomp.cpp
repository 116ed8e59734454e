#include "platform/confinement.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {

namespace {

volatile sig_atomic_t processConfined = 0;

// Says which call was refused and ends the process. Only calls the filter allows, and
// nothing that allocates.
void onRefusedCall(int, siginfo_t* info, void*) {
    char line[64] = "ERROR: Refused system call ";
    std::size_t at = std::strlen(line);
    char digits[16];
    std::size_t count = 0;
    unsigned number = static_cast<unsigned>(info->si_syscall);
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0 && count < sizeof digits);
    while (count > 0) line[at++] = digits[--count];
    line[at++] = '\r';  // the line end of the worker's other lines
    line[at++] = '\n';
    const ssize_t written = write(STDERR_FILENO, line, at);
    static_cast<void>(written);
    raise(SIGSYS);  // the handler was reset on entry: the default action ends the process
}

struct FilterDeleter {
    void operator()(void* filter) const { seccomp_release(filter); }
};
using Filter = std::unique_ptr<void, FilterDeleter>;

// Adds a rule for the call of that name; a call this architecture does not have needs none.
bool addRule(const Filter& filter, std::uint32_t action, const char* name, unsigned conditions = 0,
             const scmp_arg_cmp* compare = nullptr) {
    const int call = seccomp_syscall_resolve_name(name);
    if (call == __NR_SCMP_ERROR) return true;
    return seccomp_rule_add_array(filter.get(), action, call, conditions, compare) == 0;
}

// What demuxing, decoding, converting and writing to held descriptors call, FFmpeg's threads
// and the C and C++ runtimes with them.
constexpr const char* kAllowed[] = {
    "read",
    "readv",
    "pread64",
    "preadv",
    "preadv2",
    "write",
    "writev",
    "pwrite64",
    "pwritev",
    "pwritev2",
    "lseek",
    "close",
    "fstat",
    "munmap",
    "mremap",
    "madvise",
    "brk",
    "futex",
    "futex_waitv",
    "set_robust_list",
    "rseq",
    "sched_yield",
    "sched_getaffinity",
    "getpid",
    "gettid",
    "exit",
    "exit_group",
    "rt_sigaction",
    "rt_sigprocmask",
    "rt_sigreturn",
    "sigaltstack",
    "restart_syscall",
    "clock_gettime",
    "clock_getres",
    "clock_nanosleep",
    "nanosleep",
    "gettimeofday",
    "time",
    "getrandom",
    "sysinfo",
    // Messages with descriptors on held sockets: a split process's link to its parent.
    "sendmsg",
    "recvmsg",
};

bool buildRules(const Filter& filter) {
    for (const char* name : kAllowed) {
        if (!addRule(filter, SCMP_ACT_ALLOW, name)) return false;
    }
    const pid_t self = getpid();
    const auto allowWhen = [&](const char* name, scmp_arg_cmp compare) {
        return addRule(filter, SCMP_ACT_ALLOW, name, 1, &compare);
    };
    const scmp_datum_t exec = PROT_EXEC;
    const scmp_datum_t thread = CLONE_THREAD;
    const scmp_datum_t emptyPath = AT_EMPTY_PATH;
    const bool allowed =
        // Threads, not processes.
        allowWhen("clone", SCMP_A0(SCMP_CMP_MASKED_EQ, thread, thread)) &&
        // No executable memory.
        allowWhen("mmap", SCMP_A2(SCMP_CMP_MASKED_EQ, exec, 0)) &&
        allowWhen("mprotect", SCMP_A2(SCMP_CMP_MASKED_EQ, exec, 0)) &&
        // Signals to itself only (raise, abort).
        allowWhen("tgkill", SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(self))) &&
        allowWhen("kill", SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(self))) &&
        // fstat of a held descriptor (glibc's fstat is fstatat with an empty path).
        allowWhen("newfstatat", SCMP_A3(SCMP_CMP_MASKED_EQ, emptyPath, emptyPath)) &&
        allowWhen("statx", SCMP_A2(SCMP_CMP_MASKED_EQ, emptyPath, emptyPath)) &&
        // Reading limits, never setting them.
        allowWhen("prlimit64", SCMP_A2(SCMP_CMP_EQ, 0)) &&
        // Sends on the connected pipes, never to an address.
        allowWhen("sendto", SCMP_A4(SCMP_CMP_EQ, 0)) &&
        // isatty, for stdio's buffering.
        allowWhen("ioctl", SCMP_A1(SCMP_CMP_EQ, TCGETS)) &&
        // Thread names.
        allowWhen("prctl", SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)) && allowWhen("prctl", SCMP_A0(SCMP_CMP_EQ, PR_GET_NAME));
    if (!allowed) return false;
    for (const int command : {F_GETFD, F_SETFD, F_GETFL, F_SETFL}) {
        if (!allowWhen("fcntl", SCMP_A1(SCMP_CMP_EQ, static_cast<scmp_datum_t>(command)))) return false;
    }
    // glibc starts threads with clone3 where the kernel has it, and clone where it says it
    // has not; clone3 passes its flags in memory the filter cannot read.
    if (!addRule(filter, SCMP_ACT_ERRNO(ENOSYS), "clone3")) return false;
#if defined(REEL_UNDEFINED_SANITIZER)
    // UndefinedBehaviorSanitizer's type checks test whether memory can be read by writing it
    // into a pipe of their own.
    for (const char* name : {"pipe", "pipe2"}) {
        if (!addRule(filter, SCMP_ACT_ALLOW, name)) return false;
    }
#endif
    for (const char* name : {"open", "openat", "openat2", "creat"}) {
        if (!addRule(filter, SCMP_ACT_ERRNO(EPERM), name)) return false;
    }
    return true;
}

bool lowerLimit(int resource, rlim_t ceiling) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) return false;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < ceiling) ceiling = limit.rlim_max;
    limit.rlim_cur = ceiling;
    limit.rlim_max = ceiling;
    return setrlimit(resource, &limit) == 0;
}

bool notConfined(const std::string& what, std::string& problem) {
    problem = what;
    return false;
}

bool notConfinedBy(const char* what, std::string& problem) {
    return notConfined(std::string(what) + ": " + std::strerror(errno), problem);
}

}  // namespace

bool confinementBuilt() { return true; }

bool memoryCeilingAvailable() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

std::uint64_t physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

bool confineProcess(const ConfinementLimits& limits, std::string& problem) {
    if (!lowerLimit(RLIMIT_CORE, 0)) return notConfinedBy("no core files", problem);
    if (!lowerLimit(RLIMIT_NOFILE, static_cast<rlim_t>(limits.descriptors)))
        return notConfinedBy("descriptor ceiling", problem);
    if (limits.memoryBytes > 0 && memoryCeilingAvailable() &&
        !lowerLimit(RLIMIT_DATA, static_cast<rlim_t>(limits.memoryBytes)))
        return notConfinedBy("memory ceiling", problem);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return notConfinedBy("no new privileges", problem);

    struct sigaction action {};
    action.sa_sigaction = onRefusedCall;
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_RESETHAND | SA_NODEFER);
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSYS, &action, nullptr) != 0) return notConfinedBy("refusal handler", problem);

    Filter filter(seccomp_init(SCMP_ACT_TRAP));
    if (!filter) return notConfined("no system call filter", problem);
    if (seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0 || !buildRules(filter)) {
        return notConfined("the system call filter cannot be built", problem);
    }
    const int loaded = seccomp_load(filter.get());
    if (loaded != 0) return notConfined(std::string("system call filter: ") + std::strerror(-loaded), problem);
    processConfined = 1;
    return true;
}

}  // namespace platform

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer's check at exit stops the process's threads by tracing them from a process it
// forks, which a confined process cannot do; it runs only in processes that were not confined.
extern "C" int __lsan_is_turned_off() { return platform::processConfined; }
#endif
