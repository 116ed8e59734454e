// The Windows platform files under Wine: events, the file mapping, processes (command-line
// quoting, exit codes, working directory, capture, handle inheritance), the host watch, and
// the named pipes of a streaming run, and the worker's input file. The child is win_helper
// (helper.cpp).

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "pattern.h"
#include "platform/input_file.h"
#include "platform/named_event.h"
#include "platform/named_pipe.h"
#include "platform/pipe_io.h"
#include "platform/process.h"
#include "platform/shared_memory.h"

namespace {

// Bounds that only stop a hang; nothing here should come near them.
constexpr int kEndsSoonMs = 10000;

using Clock = std::chrono::steady_clock;

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int uniqueNumber() {
    static int made = 0;
    return ++made;
}

// A name no other run of the tests uses.
std::string uniqueName(const char* what) {
    return std::string("reelwin-") + what + "-" + std::to_string(platform::currentProcessId()) + "-" +
           std::to_string(uniqueNumber());
}

std::string helperPath() { return platform::currentExecutableDirectory() + "\\win_helper.exe"; }

platform::SpawnRequest helperRequest(const std::vector<std::string>& arguments, bool capture = true) {
    platform::SpawnRequest request;
    request.arguments = {helperPath()};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.captureStdout = capture;
    return request;
}

// Everything the child writes until it ends and its output is drained.
std::string readAll(platform::ChildProcess& child) {
    std::string text;
    char buffer[4096];
    for (;;) {
        platform::waitReadableOrExit(child.stdoutFd(), child.exitFd(), platform::WaitLimit());
        if (!platform::waitReadable(child.stdoutFd(), 0)) {
            if (child.hasExited() && !platform::waitReadable(child.stdoutFd(), 0)) return text;
            continue;
        }
        platform::IoResult got = platform::readSome(child.stdoutFd(), buffer, sizeof buffer);
        if (got.status != platform::Status::Ok) return text;
        text.append(buffer, got.bytes);
    }
}

struct Run {
    bool started = false;
    std::string output;
    std::optional<platform::ExitStatus> status;
};

Run run(const platform::SpawnRequest& request) {
    Run result;
    auto child = platform::spawnProcess(request);
    // Why, should it ever fail: the last error of the call that failed.
    if (!CHECK(child)) std::printf("  %s: not started, error %lu\n", request.arguments[1].c_str(), GetLastError());
    if (!child) return result;
    result.started = true;
    if (request.captureStdout) result.output = readAll(*child);
    result.status = child->waitForExit(kEndsSoonMs);
    return result;
}

Run runHelper(const std::vector<std::string>& arguments) { return run(helperRequest(arguments)); }

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string folderOfThisTest() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string folder = std::string(temp) + uniqueName("folder");
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// --- events ----------------------------------------------------------------------------------

TEST_CASE(EventsResetThemselvesHoldOneSignalAndTimeOut) {
    const std::string name = uniqueName("event");
    auto created = platform::NamedEvent::create(name);
    REQUIRE(created);
    CHECK(!platform::NamedEvent::create(name));
    auto opened = platform::NamedEvent::open(name);
    REQUIRE(opened);

    opened->set();
    opened->set();
    CHECK(created->wait(0) == platform::Status::Ok);
    const auto start = Clock::now();
    CHECK(created->wait(100) == platform::Status::TimedOut);
    CHECK(millisecondsSince(start) >= 90);

    created->set();
    CHECK(opened->wait(1000) == platform::Status::Ok);
    CHECK(created->wait(0) == platform::Status::TimedOut);
}

TEST_CASE(EventNamesAreUsedAsWrittenAndMustNotBelongToAnotherObject) {
    // The name of a mapping cannot be opened as an event: a host's mistake fails the attach.
    const std::string name = uniqueName("mapping");
    auto block = platform::SharedMemory::create(name, 65536);
    REQUIRE(block);
    CHECK(!platform::NamedEvent::open(name));

    // Windows names may hold '/' and '\', which the Linux rules refuse: used as written.
    const std::string local = "Local\\" + uniqueName("event") + "/part";
    auto event = platform::NamedEvent::create(local);
    REQUIRE(event);
    HANDLE raw = OpenEventA(EVENT_MODIFY_STATE, FALSE, local.c_str());
    REQUIRE(raw != nullptr);
    SetEvent(raw);
    CloseHandle(raw);
    CHECK(event->wait(0) == platform::Status::Ok);
    CHECK(!platform::NamedEvent::open(""));
}

// --- the file mapping --------------------------------------------------------------------------

TEST_CASE(MappingIsSharedByNameAndRefusedWhenTooSmallTakenOrGone) {
    const std::string name = uniqueName("block");
    const std::size_t size = 20971520;
    {
        auto created = platform::SharedMemory::create(name, size);
        REQUIRE(created);
        CHECK_EQ(created->data()[size - 1], 0);
        created->data()[300] = 0x42;
        created->data()[size - 1] = 0x17;

        auto opened = platform::SharedMemory::open(name, size);
        REQUIRE(opened);
        CHECK_EQ(opened->data()[300], 0x42);
        CHECK_EQ(opened->data()[size - 1], 0x17);
        opened->data()[2048] = 0x33;
        CHECK_EQ(created->data()[2048], 0x33);

        CHECK(!platform::SharedMemory::open(name, size + 65536));  // larger than the mapping
        CHECK(!platform::SharedMemory::create(name, size));        // the name is taken
    }
    CHECK(!platform::SharedMemory::open(name, size));  // the name goes with its last owner
    CHECK(!platform::SharedMemory::open(uniqueName("missing"), 4096));
}

// --- processes -------------------------------------------------------------------------------

TEST_CASE(ArgumentsReachTheChildWhole) {
    const std::vector<std::string> arguments = {"plain",
                                                "two words",
                                                "\"quoted\"",
                                                "-i",
                                                "",
                                                "back\\slash",
                                                "trailing\\",
                                                "trailing two\\\\",
                                                "tab\there",
                                                "quote\\\"inside",
                                                "x;y&z|w<v>u^t%PATH%",
                                                "C:\\Program Files\\my clip.mp4",
                                                "\\\\server\\share",
                                                "a\"b\"c d",
                                                "ends in quote\"",
                                                "-leading dash.mp4",
                                                // In the ANSI code page and outside it:
                                                // they travel as UTF-16 and arrive whole.
                                                "vid\xC3\xA9o f\xC3\xBCr \xC3\xBC.mp4",
                                                "\xD0\xBA\xD0\xBB\xD0\xB8\xD0\xBF \xE7\x89\x87.mp4"};
    std::vector<std::string> request = {"args"};
    request.insert(request.end(), arguments.begin(), arguments.end());
    Run result = runHelper(request);
    REQUIRE(result.started);
    std::string expected;
    for (const std::string& argument : arguments) expected += argument + "|";
    CHECK_EQ(result.output, expected);
    REQUIRE(result.status);
    CHECK(result.status->exited);
    CHECK_EQ(result.status->code, 0);
}

TEST_CASE(ExitCodesCrashesAndKillsAreToldApart) {
    struct Case {
        std::vector<std::string> arguments;
        bool exited;
        int code;
        int signal;
    };
    const std::vector<Case> cases = {
        {{"exit", "7"}, true, 7, 0},
        {{"exit", "255"}, true, 255, 0},
        // No error box may hold a crashed child: it ends with its exception code.
        {{"crash"}, false, 0, static_cast<int>(EXCEPTION_ACCESS_VIOLATION)},
    };
    for (const Case& c : cases) {
        wintest::Context context(c.arguments[0]);
        Run result = runHelper(c.arguments);
        REQUIRE(result.status);
        CHECK_EQ(result.status->exited, c.exited);
        CHECK_EQ(result.status->code, c.code);
        CHECK_EQ(result.status->signal, c.signal);
    }

    auto sleeper = platform::spawnProcess(helperRequest({"sleep", "60000"}, false));
    REQUIRE(sleeper);
    CHECK(!sleeper->hasExited());
    CHECK(!sleeper->waitForExit(20));
    sleeper->killAndReap();
    auto killed = sleeper->waitForExit(0);
    REQUIRE(killed);
    CHECK(!killed->exited);
    CHECK_EQ(killed->signal, static_cast<int>(ERROR_PROCESS_ABORTED));
}

// A child started to end with its parent ends with it, also when the parent is killed: no
// worker outlives a reelport, holding on to its pipes.
TEST_CASE(AChildEndsWithItsParentHoweverItEnds) {
    auto parent = platform::spawnProcess(helperRequest({"parent"}));
    REQUIRE(parent);
    // The pid comes in one write.
    char buffer[32];
    platform::IoResult got = platform::readSome(parent->stdoutFd(), buffer, sizeof buffer, {parent->exitFd(), kEndsSoonMs});
    REQUIRE(got.status == platform::Status::Ok);
    const std::string pid(buffer, got.bytes);
    platform::UniqueFd child = platform::adoptHandle(OpenProcess(SYNCHRONIZE, FALSE, std::stoul(pid)));
    REQUIRE(child);
    CHECK(WaitForSingleObject(child.get(), 0) == WAIT_TIMEOUT);
    TerminateProcess(parent->exitFd(), 1);
    CHECK(WaitForSingleObject(child.get(), kEndsSoonMs) == WAIT_OBJECT_0);
}

TEST_CASE(RunsInTheWorkingDirectoryAndFailsWithoutProgramOrDirectory) {
    const std::string folder = folderOfThisTest();
    platform::SpawnRequest request = helperRequest({"cwd"});
    request.workingDirectory = folder;
    Run result = run(request);
    REQUIRE(result.started);
    CHECK_EQ(lowerCase(result.output), lowerCase(folder));
    RemoveDirectoryA(folder.c_str());

    platform::SpawnRequest missingProgram = helperRequest({"exit", "0"});
    missingProgram.arguments[0] = platform::currentExecutableDirectory() + "\\no_such_program";
    CHECK(!platform::spawnProcess(missingProgram));
    platform::SpawnRequest missingDirectory = helperRequest({"exit", "0"});
    missingDirectory.workingDirectory = folder + "\\missing";
    CHECK(!platform::spawnProcess(missingDirectory));

    // A name without ".exe" and with '/' separators is found as CreateProcessW would find it.
    platform::SpawnRequest bareName = helperRequest({"exit", "3"}, false);
    bareName.arguments[0] = platform::currentExecutableDirectory() + "/win_helper";
    Run bare = run(bareName);
    REQUIRE(bare.status);
    CHECK_EQ(bare.status->code, 3);
}

TEST_CASE(CaptureGetsEveryByteAndItsWaitEndsWithTheChild) {
    const std::size_t bytes = 300000;
    Run result = runHelper({"print", std::to_string(bytes)});
    REQUIRE(result.started);
    CHECK_EQ(result.output.size(), bytes);
    const std::vector<unsigned char> expected = wintest::patternBytes(0, bytes);
    CHECK(result.output.size() == bytes &&
          std::equal(expected.begin(), expected.end(), result.output.begin(),
                     [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }));

    // A child that prints nothing: the wait takes its slice, and ends when the child does.
    auto sleeper = platform::spawnProcess(helperRequest({"sleep", "60000"}));
    REQUIRE(sleeper);
    CHECK(!platform::waitReadable(sleeper->stdoutFd(), 0));
    auto start = Clock::now();
    CHECK(platform::waitReadableOrExit(sleeper->stdoutFd(), sleeper->exitFd(), {platform::FdTraits::invalid(), 200}) ==
          platform::Wake::TimedOut);
    CHECK(millisecondsSince(start) >= 190);
    sleeper->killAndReap();
    start = Clock::now();
    CHECK(platform::waitReadableOrExit(sleeper->stdoutFd(), sleeper->exitFd(),
                                       {platform::FdTraits::invalid(), kEndsSoonMs}) == platform::Wake::Readable);  // its end to read
    CHECK(millisecondsSince(start) < 1000);
    char byte = 0;
    CHECK(platform::readSome(sleeper->stdoutFd(), &byte, 1).status == platform::Status::Closed);
}

TEST_CASE(OnlyTheHandlesARequestNamesAreInherited) {
    // An inheritable event that the request does not name: a child that could use it would
    // set it.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    platform::UniqueFd stray = platform::adoptHandle(CreateEventA(&inheritable, TRUE, FALSE, nullptr));
    REQUIRE(stray);
    Run setter = runHelper({"set-event", std::to_string(HandleToLong(stray.get()))});
    REQUIRE(setter.status);
    CHECK(WaitForSingleObject(stray.get(), 0) == WAIT_TIMEOUT);

    // The watch token goes to the children that ask for it, and only to them.
    const std::int32_t token = platform::ProcessWatch::tokenForChildren();
    REQUIRE(token > 0);
    CHECK_EQ(token, platform::ProcessWatch::tokenForChildren());
    platform::SpawnRequest passing = helperRequest({"watch", std::to_string(token)});
    passing.passWatchToken = true;
    CHECK_EQ(run(passing).output, "alive " + std::to_string(platform::currentProcessId()));
    CHECK(runHelper({"watch", std::to_string(token)}).output !=
          "alive " + std::to_string(platform::currentProcessId()));
}

// A watch made, as a host's token would be, from a handle of `child` that is closed at once:
// the watch must hold a handle of its own. Empty when no handle could be had.
std::optional<platform::ProcessWatch> watchOf(const platform::ChildProcess& child) {
    HANDLE opened = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(child.pid()));
    if (!opened) return std::nullopt;
    auto watch = platform::ProcessWatch::open(static_cast<std::int32_t>(HandleToLong(opened)));
    CloseHandle(opened);
    return watch;
}

TEST_CASE(WatchSeesAProcessEndAndRefusesTokensThatNameNoProcess) {
    auto sleeper = platform::spawnProcess(helperRequest({"sleep", "60000"}, false));
    REQUIRE(sleeper);
    auto watch = watchOf(*sleeper);
    REQUIRE(watch);
    CHECK(watch->isAlive());
    sleeper->killAndReap();
    CHECK(!watch->isAlive());

    // GetExitCodeProcess answers STILL_ACTIVE (259) for a running process: a host that ended
    // with 259 looks alive, as the protocol has it.
    auto ended259 = platform::spawnProcess(helperRequest({"exit", "259"}, false));
    REQUIRE(ended259);
    auto watch259 = watchOf(*ended259);
    REQUIRE(watch259);
    REQUIRE(ended259->waitForExit(kEndsSoonMs));
    CHECK(watch259->isAlive());

    platform::UniqueFd event = platform::adoptHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    REQUIRE(event);
    struct Case {
        const char* what;
        std::int32_t token;
    };
    const Case cases[] = {
        {"zero", 0},
        {"the current-process pseudo handle", -1},
        {"a negative value", -12},
        {"no handle at all", 0x3FFFFFF0},
        {"an event", static_cast<std::int32_t>(HandleToLong(event.get()))},
    };
    for (const Case& c : cases) {
        wintest::Context context(c.what);
        CHECK(!platform::ProcessWatch::open(c.token).isAlive());
    }
}

// --- the worker's input file -------------------------------------------------------------------

std::wstring wideFrom(const std::string& text, UINT codePage) {
    const int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

// `wide` in `codePage`; empty when a character has no place in it.
std::string narrowTo(const std::wstring& wide, UINT codePage) {
    BOOL lossy = FALSE;
    BOOL* lossyFlag = codePage == CP_UTF8 ? nullptr : &lossy;
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int length = WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, lossyFlag);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), &text[0], length, nullptr,
                        lossyFlag);
    return lossy ? std::string() : text;
}

// A folder of this test's own, by its wide name.
std::wstring wideFolderOfThisTest() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + wideFrom(uniqueName("input"), CP_UTF8);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

bool writePatternFile(const std::wstring& path, std::size_t bytes) {
    platform::UniqueFd file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) return false;
    const std::vector<unsigned char> data = wintest::patternBytes(0, bytes);
    DWORD written = 0;
    return WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
           written == data.size();
}

// Reads `length` bytes where the file stands and checks them against the pattern at `at`.
bool readsPatternAt(platform::InputFile& file, std::size_t at, std::size_t length) {
    std::vector<unsigned char> buffer(length);
    if (file.read(buffer.data(), length) != static_cast<std::int64_t>(length)) return false;
    return buffer == wintest::patternBytes(at, length);
}

TEST_CASE(InputFileReadsSeeksAndSizesWhileOthersWriteOrDeleteTheFile) {
    const std::wstring path = wideFolderOfThisTest() + L"\\clip.bin";
    const std::size_t size = 100000;
    REQUIRE(writePatternFile(path, size));
    // A writer that keeps the file open, as a recorder still writing it would.
    platform::UniqueFd writer(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    REQUIRE(writer);
    auto file = platform::InputFile::open(narrowTo(path, CP_UTF8));
    REQUIRE(file);
    CHECK_EQ(file->size(), static_cast<std::int64_t>(size));
    CHECK(readsPatternAt(*file, 0, 4096));
    CHECK_EQ(file->seek(50000, SEEK_SET), 50000);
    CHECK(readsPatternAt(*file, 50000, 1000));
    CHECK_EQ(file->seek(-10, SEEK_CUR), 50990);
    CHECK(readsPatternAt(*file, 50990, 10));
    CHECK_EQ(file->seek(-5, SEEK_END), static_cast<std::int64_t>(size - 5));

    // The last bytes, then the end, however much is asked for.
    std::vector<unsigned char> buffer(65536);
    CHECK_EQ(file->read(buffer.data(), buffer.size()), 5);
    CHECK_EQ(file->read(buffer.data(), buffer.size()), 0);
    CHECK_EQ(file->seek(size + 1000, SEEK_SET), static_cast<std::int64_t>(size + 1000));
    CHECK_EQ(file->read(buffer.data(), buffer.size()), 0);

    CHECK_EQ(file->seek(-1, SEEK_SET), -1);
    CHECK_EQ(file->seek(0, 7), -1);

    // Deleted while open: the reader keeps its bytes.
    writer.reset();
    CHECK(DeleteFileW(path.c_str()));
    CHECK_EQ(file->seek(1234, SEEK_SET), 1234);
    CHECK(readsPatternAt(*file, 1234, 100));
}

TEST_CASE(InputFileNamesAreUtf8OrInTheAnsiCodePage) {
    const std::wstring folder = wideFolderOfThisTest();
    // Characters from the ANSI code pages of western Europe, and one from none of them.
    const std::wstring accented = L"vid\u00e9o \u00fc\u00df.bin";
    const std::wstring greek = L"\u03a9 clip.bin";
    REQUIRE(writePatternFile(folder + L"\\" + accented, 300));
    REQUIRE(writePatternFile(folder + L"\\" + greek, 300));
    // Deep enough that the whole name passes MAX_PATH, written with '/' as a host may.
    std::wstring deep = folder;
    for (int level = 0; level < 6; ++level) {
        deep += L"\\" + std::wstring(40, static_cast<wchar_t>(L'a' + level));
        REQUIRE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
    }
    const std::wstring longName = deep + L"\\" + accented;
    REQUIRE(longName.size() > MAX_PATH);
    REQUIRE(writePatternFile(L"\\\\?\\" + longName, 300));
    std::string longUtf8 = narrowTo(longName, CP_UTF8);
    std::replace(longUtf8.begin(), longUtf8.end(), '\\', '/');

    struct Case {
        const char* what;
        std::string name;
    };
    std::vector<Case> cases = {
        {"UTF-8", narrowTo(folder + L"\\" + accented, CP_UTF8)},
        {"UTF-8 outside the ANSI code page", narrowTo(folder + L"\\" + greek, CP_UTF8)},
        {"UTF-8 longer than MAX_PATH", longUtf8},
    };
    // The worker is started in the file's folder with the name alone.
    const std::string ansi = narrowTo(accented, CP_ACP);
    const bool ansiDiffers = GetACP() != CP_UTF8 && !ansi.empty();
    if (ansiDiffers) cases.push_back({"ANSI code page, in the working directory", ansi});
    CHECK(SetCurrentDirectoryW(folder.c_str()));
    cases.push_back({"UTF-8, in the working directory", narrowTo(accented, CP_UTF8)});
    for (const Case& c : cases) {
        wintest::Context context(c.what);
        auto file = platform::InputFile::open(c.name);
        if (!CHECK(file)) continue;
        CHECK_EQ(file->size(), 300);
        CHECK(readsPatternAt(*file, 0, 300));
    }
    CHECK(ansiDiffers);  // Wine's code page for this locale is a western one
    SetCurrentDirectoryW(L"C:\\");
}

TEST_CASE(InputFileRefusesWhatItCannotRead) {
    const std::wstring folder = wideFolderOfThisTest();
    const std::string folderUtf8 = narrowTo(folder, CP_UTF8);
    const std::string cases[] = {
        "",
        folderUtf8,
        folderUtf8 + "\\missing.mp4",
        folderUtf8 + "\\missing \xff\xfe.mp4",  // no UTF-8, and no such file in the ANSI code page
        "\\\\.\\pipe\\" + uniqueName("no-such-pipe"),
    };
    for (const std::string& name : cases) {
        wintest::Context context("'" + name + "'");
        CHECK(!platform::InputFile::open(name));
    }
}

// --- named pipes -----------------------------------------------------------------------------

std::string pipePath(const std::string& name) { return "\\\\.\\pipe\\" + name; }

// Reads until the end, or until `limit` ends a read; the bytes must be the pattern, and the
// reads must end with `ending`.
std::size_t readPatternToEnd(platform::NativeHandle pipe, const platform::WaitLimit& limit = platform::WaitLimit(),
                             platform::Status ending = platform::Status::Closed) {
    std::vector<unsigned char> buffer(1 << 20);
    std::size_t total = 0;
    for (;;) {
        platform::IoResult got = platform::readSome(pipe, buffer.data(), buffer.size(), limit);
        if (got.status != platform::Status::Ok) {
            CHECK(got.status == ending);
            return total;
        }
        const std::vector<unsigned char> expected = wintest::patternBytes(total, got.bytes);
        if (!std::equal(expected.begin(), expected.end(), buffer.begin())) {
            CHECK(!"the bytes differ from the pattern");
            return total;
        }
        total += got.bytes;
    }
}

TEST_CASE(OnlyTheSpawnedWorkerConnectsAndNoOneElseOpensThePipe) {
    const std::string name = uniqueName("pipe");
    auto listener = platform::PipeListener::create(name, 10368000);
    REQUIRE(listener);

    // Another process's connection, here this one's, comes first and is dropped.
    platform::UniqueFd intruder(
        CreateFileA(pipePath(name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    REQUIRE(intruder);
    const std::size_t frameBytes = 1920 * 1080 * 4;
    auto worker = platform::spawnProcess(helperRequest({"pipe-write", name, std::to_string(frameBytes)}));
    REQUIRE(worker);
    platform::UniqueFd pipe = listener->acceptFrom(*worker);
    REQUIRE(pipe);

    DWORD written = 0;
    CHECK(!WriteFile(intruder.get(), "x", 1, &written, nullptr));  // the intruder was cut off
    // One instance, connected to the worker: no one else can open it now, to write or read.
    for (DWORD access : {DWORD{GENERIC_WRITE}, DWORD{GENERIC_READ}}) {
        HANDLE other = CreateFileA(pipePath(name).c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        CHECK(other == INVALID_HANDLE_VALUE);
        if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    }
    CHECK_EQ(readPatternToEnd(pipe.get()), frameBytes);
    CHECK_EQ(readAll(*worker), "ok");
}

TEST_CASE(ANameThatExistsIsRefused) {
    const std::string ours = uniqueName("pipe");
    auto listener = platform::PipeListener::create(ours, 4096);
    REQUIRE(listener);
    CHECK(!platform::PipeListener::create(ours, 4096));

    // Made first by someone else, with room for more instances: not joined.
    const std::string theirs = uniqueName("pipe");
    platform::UniqueFd squatter(CreateNamedPipeA(pipePath(theirs).c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE,
                                                 PIPE_UNLIMITED_INSTANCES, 0, 4096, 0, nullptr));
    REQUIRE(squatter);
    CHECK(!platform::PipeListener::create(theirs, 4096));
}

TEST_CASE(AWorkerThatEndsWithoutConnectingEndsTheWait) {
    const std::string name = uniqueName("pipe");
    auto listener = platform::PipeListener::create(name, 4096);
    REQUIRE(listener);
    auto worker = platform::spawnProcess(helperRequest({"sleep", "300"}, false));
    REQUIRE(worker);
    const auto start = Clock::now();
    CHECK(!listener->acceptFrom(*worker));
    CHECK(millisecondsSince(start) < 5000);
}

TEST_CASE(AWorkerThatWroteAndEndedBeforeTheWaitIsStillAccepted) {
    const std::string name = uniqueName("pipe");
    auto listener = platform::PipeListener::create(name, 1048576);
    REQUIRE(listener);
    auto worker = platform::spawnProcess(helperRequest({"pipe-write", name, "3000"}, false));
    REQUIRE(worker);
    auto status = worker->waitForExit(kEndsSoonMs);
    REQUIRE(status);
    CHECK_EQ(status->code, 0);
    platform::UniqueFd pipe = listener->acceptFrom(*worker);
    REQUIRE(pipe);
    CHECK_EQ(readPatternToEnd(pipe.get()), std::size_t{3000});
}

TEST_CASE(ClosingTheReadEndCutsTheWorkersWrites) {
    const std::string name = uniqueName("pipe");
    auto listener = platform::PipeListener::create(name, 65536);
    REQUIRE(listener);
    auto worker = platform::spawnProcess(helperRequest({"pipe-write-until-cut", name}));
    REQUIRE(worker);
    platform::UniqueFd pipe = listener->acceptFrom(*worker);
    REQUIRE(pipe);
    std::vector<unsigned char> buffer(100000);
    CHECK(platform::readSome(pipe.get(), buffer.data(), buffer.size()).status == platform::Status::Ok);
    pipe.reset();
    CHECK_EQ(readAll(*worker), "closed");
    auto status = worker->waitForExit(kEndsSoonMs);
    REQUIRE(status);
    CHECK_EQ(status->code, 0);
}

// The waits of reelport on a worker end when a watched process (the host) ends, or when the
// worker has delivered nothing for a while; bytes that came first are never lost.
TEST_CASE(AWaitLimitEndsAConnectionWaitAndAReadButNoData) {
    const std::string name = uniqueName("pipe");
    auto listener = platform::PipeListener::create(name, 65536);
    REQUIRE(listener);
    auto silent = platform::spawnProcess(helperRequest({"sleep", "60000"}, false));
    REQUIRE(silent);
    auto start = Clock::now();
    CHECK(!listener->acceptFrom(*silent, {platform::FdTraits::invalid(), 200}));
    CHECK(millisecondsSince(start) >= 190);
    CHECK(!silent->hasExited());

    auto host = platform::spawnProcess(helperRequest({"sleep", "60000"}, false));
    REQUIRE(host);
    auto worker = platform::spawnProcess(helperRequest({"pipe-write-hold", name, "3000"}, false));
    REQUIRE(worker);
    const platform::WaitLimit limit{host->exitFd(), 300};
    platform::UniqueFd pipe = listener->acceptFrom(*worker, limit);
    REQUIRE(pipe);
    CHECK_EQ(readPatternToEnd(pipe.get(), limit, platform::Status::TimedOut), std::size_t{3000});
    host->killAndReap();
    start = Clock::now();
    std::vector<unsigned char> buffer(100);
    CHECK(platform::readSome(pipe.get(), buffer.data(), buffer.size(), {host->exitFd(), -1}).status ==
          platform::Status::Abandoned);
    CHECK(millisecondsSince(start) < 1000);
    worker->killAndReap();
    CHECK(platform::readSome(pipe.get(), buffer.data(), buffer.size(), {platform::FdTraits::invalid(), 300}).status ==
          platform::Status::Closed);
}

TEST_CASE(TheWorkerFindsNoPipeThatWasNotMade) {
    Run result = runHelper({"pipe-write", uniqueName("never-made"), "10"});
    CHECK_EQ(result.output, "no pipe");
    REQUIRE(result.status);
    CHECK_EQ(result.status->code, 2);
}

}  // namespace

int main(int argc, char** argv) { return wintest::runAll(argc, argv); }
