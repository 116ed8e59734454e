// A process confined as the worker confines itself: each forbidden thing it tries is refused,
// and the work a decoder does still runs.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/confinement.h"

extern char** environ;

namespace {

// Exit codes by which the child tells its parent what happened. Besides these two, 2 means that
// confinement itself failed, and 100 or more carries another errno.
constexpr int kRefusedWithError = 0;  // the call failed with EPERM
constexpr int kAllowed = 3;           // the call did what it was asked

// Runs in the death test's child. Exiting with 2 on failure matches no expected result, so a test
// cannot pass on a process that was never confined.
void confine(const platform::ConfinementLimits& limits = platform::ConfinementLimits()) {
    std::string problem;
    if (!platform::confineProcess(limits, problem)) {
        std::fprintf(stderr, "not confined: %s\n", problem.c_str());
        _exit(2);
    }
}

// Ends the child with kAllowed when `succeeded`, else with kRefusedWithError when the call
// failed with EPERM; any other failure is reported as itself.
[[noreturn]] void endWith(bool succeeded) {
    if (succeeded) _exit(kAllowed);
    // Reads errno straight after the attempted call, so nothing that may change it can come
    // between them. ENOENT, which is 2, would end the child with 102.
    _exit(errno == EPERM ? kRefusedWithError : 100 + errno % 100);
}

enum class Refusal {
    Error,     // the call fails with EPERM
    Line,      // SIGSYS ends the process after the error line
    Silently,  // SIGSYS ends the process; the call came with every signal blocked, which
               // leaves the kernel no handler to run
};

struct Forbidden {
    const char* name;
    // A plain function pointer, so the attempts capture nothing; what they need from before the
    // confinement arrives as the argument.
    void (*attempt)(int heldSocket);
    Refusal refusal;
};

const Forbidden kForbidden[] = {
    {"OpenAFile", [](int) { endWith(open("/etc/hostname", O_RDONLY) >= 0); }, Refusal::Error},
    {"CreateAFile", [](int) { endWith(open("/tmp/reel-confined", O_WRONLY | O_CREAT, 0600) >= 0); }, Refusal::Error},
    {"CreateAnInternetSocket", [](int) { endWith(socket(AF_INET, SOCK_STREAM, 0) >= 0); }, Refusal::Line},
    {"CreateALocalSocket", [](int) { endWith(socket(AF_UNIX, SOCK_STREAM, 0) >= 0); }, Refusal::Line},
    {"ConnectAHeldSocket",
     [](int held) {
         // The braces zero the whole address, and the zero left in the path's first byte is what
         // makes the name after it abstract.
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strcpy(address.sun_path + 1, "reel-nobody");  // abstract: leaves no file
         endWith(connect(held, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
     },
     Refusal::Line},
    {"Exec",
     [](int) {
         char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
         execve("/bin/true", argv, environ);
         // execve returns only when it fails, so reaching this line already means that the program
         // was not started.
         endWith(false);
     },
     Refusal::Line},
    {"Fork", [](int) { endWith(fork() >= 0); }, Refusal::Line},
    {"SpawnAProgram",
     [](int) {
         pid_t pid = 0;
         char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
         endWith(posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) == 0);
     },
     Refusal::Silently},
    {"Trace", [](int) { endWith(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0); }, Refusal::Line},
    {"SignalAnotherProcess", [](int) { endWith(kill(getppid(), 0) == 0); }, Refusal::Line},
    {"ChangeCredentials", [](int) { endWith(setuid(getuid()) == 0); }, Refusal::Line},
    {"RaiseALimit",
     [](int) {
         // Sets the limit to the values just read. Nothing is really raised, so a refusal concerns
         // the call itself and not the size of the limit.
         rlimit limit{};
         getrlimit(RLIMIT_NOFILE, &limit);
         endWith(setrlimit(RLIMIT_NOFILE, &limit) == 0);
     },
     Refusal::Line},
    {"MapExecutableMemory",
     [](int) {
         endWith(mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED);
     },
     Refusal::Line},
    {"MakeMemoryExecutable",
     [](int) {
         // Plain writable memory has to stay available after confinement; the step under test is
         // turning that page executable.
         void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         endWith(mprotect(page, 4096, PROT_READ | PROT_EXEC) == 0);
     },
     Refusal::Line},
    {"DuplicateADescriptor", [](int held) { endWith(dup(held) >= 0); }, Refusal::Line},
};

// The instantiation's prefix names this suite Forbidden/ConfinedProcess, which keeps it apart from
// the plain ConfinedProcess tests below.
class ConfinedProcess : public testing::TestWithParam<Forbidden> {};

TEST_P(ConfinedProcess, IsRefused) {
    // The threadsafe style runs the test binary afresh for the child instead of continuing in a
    // bare fork, which matters when the parent may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Forbidden& forbidden = GetParam();
    const auto tryIt = [&] {
        // Made before the confinement, because creating a socket afterwards would end the process
        // before the attempt under test.
        const int held = socket(AF_UNIX, SOCK_STREAM, 0);
        confine();
        forbidden.attempt(held);
    };
    switch (forbidden.refusal) {
    case Refusal::Error:
        EXPECT_EXIT(tryIt(), testing::ExitedWithCode(kRefusedWithError), "");
        break;
    case Refusal::Line:
        // The pattern is matched against the child's standard error, so both the signal and the
        // printed line are required. The empty pattern in the silent case accepts whatever was
        // printed.
        EXPECT_EXIT(tryIt(), testing::KilledBySignal(SIGSYS), "ERROR: Refused system call [0-9]+");
        break;
    case Refusal::Silently:
        EXPECT_EXIT(tryIt(), testing::KilledBySignal(SIGSYS), "");
        break;
    }
}

// The name field becomes part of the test's name, so entries need distinct names made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Forbidden, ConfinedProcess, testing::ValuesIn(kForbidden),
                         [](const testing::TestParamInfo<Forbidden>& param) { return std::string(param.param.name); });

// What a decode does: threads that allocate, fill and hand each other memory, mapped memory,
// clocks and sleeps, writes to a held pipe read back, a signal to itself.
[[noreturn]] void decoderLikeWork() {
    // Each failing step from here on has its own exit code, 10 to 15, so the death test's report
    // tells which one broke.
    int ends[2];
    if (pipe(ends) != 0) _exit(10);
    confine();
    std::atomic<std::uint64_t> total{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop changes it. The total and the pipe ends
        // are shared by reference and outlive the threads, which are joined below.
        threads.emplace_back([t, &total, &ends] {
            std::vector<std::uint8_t> picture(8 << 20, static_cast<std::uint8_t>(t + 1));
            std::uint64_t sum = 0;
            for (std::uint8_t byte : picture) sum += byte;
            total += sum;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (write(ends[1], &t, sizeof t) != sizeof t) _exit(11);
        });
    }
    // Joining before reading is possible because the four ints fit in the pipe's buffer, so no
    // writer waits for a reader.
    for (std::thread& thread : threads) thread.join();
    int sumOfIndexes = 0;
    for (int i = 0; i < 4; ++i) {
        int t = 0;
        if (read(ends[0], &t, sizeof t) != sizeof t) _exit(12);
        sumOfIndexes += t;
    }
    void* mapped = mmap(nullptr, 64 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) _exit(13);
    // Writing to the whole mapping makes the kernel supply its pages, which the mapping call alone
    // would not do.
    std::memset(mapped, 1, 64 << 20);
    munmap(mapped, 64 << 20);
    // Ignored first, since the signal's default action would end the process.
    signal(SIGUSR1, SIG_IGN);
    if (raise(SIGUSR1) != 0) _exit(14);
    // The threads fill 8 MiB each with 1, 2, 3 and 4, so the bytes add up to 10 x 8388608. The
    // indexes arrive in no fixed order, hence their sum: 0 + 1 + 2 + 3 = 6.
    if (total != 10ull * (8 << 20) || sumOfIndexes != 6) _exit(15);
    std::printf("done\n");
    // _exit does not flush stdio buffers, so the line would be lost without this.
    std::fflush(stdout);
    _exit(0);
}

TEST(ConfinedProcess, StillDoesWhatADecoderDoes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(decoderLikeWork(), testing::ExitedWithCode(0), "");
}

TEST(ConfinedProcess, CannotTakeMemoryBeyondItsCeiling) {
    if (!platform::memoryCeilingAvailable()) GTEST_SKIP() << "no memory ceiling in this build (none under AddressSanitizer)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto allocate = [] {
        platform::ConfinementLimits limits;
        // With a ceiling of 256 MiB, the 64 MiB block must fit and the 512 MiB one must come back
        // null, without the process being killed.
        limits.memoryBytes = 256u << 20;
        confine(limits);
        void* small = std::malloc(64u << 20);
        void* large = std::malloc(512u << 20);
        _exit(small && !large ? 0 : 1);
    };
    EXPECT_EXIT(allocate(), testing::ExitedWithCode(0), "");
}

}  // namespace
