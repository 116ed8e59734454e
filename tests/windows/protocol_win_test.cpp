// reelport.exe driven by a host written against Windows alone (raw_host.h) under Wine: the
// commands on a real file, the host's mistakes, failed attaches, Quit, a host that
// dies, a worker killed in the middle of a run, the pipes of a run, and the probe verdicts.
//
// Options: --fixtures DIR (the media fixtures, as a Windows path) and --verdicts FILE (lines
// "<exit code> <path>" of the Linux build's `reelport -i` on the same files, for
// ProbeVerdictsEqualTheLinuxOnes).

#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "contract/worker_contract.h"
#include "platform/process.h"
#include "protocol/block_records.h"
#include "raw_host.h"

namespace {

using reel::HostCommand;
namespace layout = reel::layout;
namespace block = reel::block;

// Bounds that only stop a hang; nothing here should come near them.
constexpr DWORD kEndsSoonMs = 10000;
constexpr std::int32_t kDelivered = reel::ReadDelivered;
constexpr std::int32_t kNothingMore = reel::ReadNothingMore;

std::string fixture(const std::string& name) { return wintest::option("fixtures") + "\\" + name; }

void writePath(const wintest::RawHost& host, const std::string& path) {
    std::memcpy(host.block() + layout::kPath, path.c_str(), path.size() + 1);
}

// Starts reelport on a fresh block and opens `file`. Null (with the failure reported) when
// any step fails.
std::unique_ptr<wintest::RawHost> serverWithSource(const std::string& file) {
    auto host = wintest::RawHost::make();
    if (!CHECK(host && host->start())) return nullptr;
    writePath(*host, fixture(file));
    host->view().setWord(layout::kOpenArgument, 0);
    if (!CHECK(host->request(HostCommand::OpenSource)) || !CHECK_EQ(host->status(), 0u)) return nullptr;
    return host;
}

struct Read {
    bool answered = false;
    std::uint32_t status = 1;
    std::int32_t readStatus = kNothingMore;
    reel::AudioReadRecord record;  // for video, `sampleFrames` stays 0
};

Read readVideo(wintest::RawHost& host, std::int32_t index) {
    Read read;
    read.answered = host.request(HostCommand::ReadVideo, index);
    read.status = host.status();
    read.readStatus = host.view().int32(layout::kVideoReadStatus);
    reel::VideoReadRecord record;
    reel::unpackRecord(host.view(), layout::kReadRecord, record);
    read.record.data = record.data;
    read.record.size = record.size;
    read.record.time = record.time;
    return read;
}

Read readAudio(wintest::RawHost& host, std::int32_t index) {
    Read read;
    read.answered = host.request(HostCommand::ReadAudio, index);
    read.status = host.status();
    read.readStatus = host.view().int32(layout::kAudioReadStatus);
    reel::unpackRecord(host.view(), layout::kReadRecord, read.record);
    return read;
}

bool delivered(const Read& read) { return read.answered && read.status == 0 && read.readStatus == kDelivered; }

std::uint32_t askWord(wintest::RawHost& host, HostCommand code, std::int32_t index, std::size_t offset) {
    CHECK(host.request(code, index));
    CHECK_EQ(host.status(), 0u);
    return host.view().word(offset);
}

TEST_CASE(AllTwentyCommandsOnARealFile) {
    auto host = serverWithSource("h264_aac.mp4");
    REQUIRE(host);
    reel::BlockView view = host->view();

    REQUIRE(host->request(HostCommand::GetSourceInfo));
    reel::SourceInfo info;
    reel::unpackRecord(view, layout::kSourceInfoRecord, info);
    CHECK(info.valid);
    CHECK_EQ(info.duration, 4.0);

    view.setWord(layout::kWord, 0x12345678);
    REQUIRE(host->request(HostCommand::GetStreamTypes));
    REQUIRE_EQ(view.int32(layout::kStreamCount), 2);
    CHECK_EQ(view.int32(layout::kStreamTypes), reel::StreamTypeVideo);
    CHECK_EQ(view.int32(layout::kStreamTypes + 4), reel::StreamTypeAudio);
    for (std::int32_t index : {0, 1}) {
        REQUIRE(host->request(HostCommand::CreateStream, index));
        CHECK_EQ(host->status(), 0u);
    }

    REQUIRE(host->request(HostCommand::GetVideoFormat, 0));
    reel::VideoFormat video;
    reel::unpackRecord(view, layout::kFormatRecord, video);
    CHECK(video.valid);
    CHECK_EQ(video.width, 320);
    CHECK_EQ(video.height, 240);
    CHECK_EQ(video.bitsPerPixel, 32);
    CHECK_EQ(video.frameRate, 25.0);
    CHECK_EQ(video.aspectX, 4);
    CHECK_EQ(video.aspectY, 3);
    REQUIRE(host->request(HostCommand::GetAudioFormat, 1));
    reel::AudioFormat audio;
    reel::unpackRecord(view, layout::kFormatRecord, audio);
    CHECK(audio.valid);
    CHECK_EQ(audio.sampleRate, 48000);
    CHECK_EQ(audio.channels, 2);
    CHECK_EQ(audio.bitsPerSample, 16);
    // An untagged 8-bit clip, converted as untagged pictures are.
    REQUIRE(host->request(HostCommand::GetVideoColour, 0));
    CHECK_EQ(host->status(), 0u);
    reel::VideoColour colour;
    reel::unpackRecord(view, layout::kColourRecord, colour);
    CHECK_EQ(std::string(colour.matrix), std::string("unknown"));
    CHECK_EQ(colour.bitDepth, 8);
    CHECK_EQ(std::string(colour.conversion), std::string("BT.601 limited"));

    // The commands that the source and the readers of this system take and do nothing in.
    struct Forwarded {
        HostCommand code;
        std::int32_t argument;
    };
    for (Forwarded f : {Forwarded{HostCommand::SourceOp4, 0}, Forwarded{HostCommand::SourceOp5, 0},
                        Forwarded{HostCommand::SourceOp8, 77}, Forwarded{HostCommand::SourceOp10, 78},
                        Forwarded{HostCommand::VideoStreamOp3, 0}, Forwarded{HostCommand::AudioStreamOp3, 1}}) {
        wintest::Context context("code " + std::to_string(static_cast<int>(f.code)));
        CHECK(host->request(f.code, f.argument));
        CHECK_EQ(host->status(), 0u);
    }
    view.setWord(layout::kEntryCount, 99);
    REQUIRE(host->request(HostCommand::GetEntryList));
    CHECK_EQ(host->status(), 0u);
    CHECK_EQ(view.word(layout::kEntryCount), 0u);

    const std::size_t frameBytes = 320 * 240 * 4;
    for (int n = 0; n < 3; ++n) {
        wintest::Context context("frame " + std::to_string(n));
        Read frame = readVideo(*host, 0);
        REQUIRE(delivered(frame));
        CHECK_EQ(frame.record.data, static_cast<std::uint32_t>(block::kVideoData));
        CHECK_EQ(static_cast<std::size_t>(frame.record.size), frameBytes);
        CHECK_EQ(frame.record.time, n / 25.0);
    }
    for (int n = 0; n < 2; ++n) {
        wintest::Context context("chunk " + std::to_string(n));
        Read chunk = readAudio(*host, 1);
        REQUIRE(delivered(chunk));
        CHECK_EQ(chunk.record.data, static_cast<std::uint32_t>(block::kAudioData));
        CHECK_EQ(chunk.record.sampleFrames, 4800);
        CHECK_EQ(chunk.record.size, 4800 * 4);
        CHECK_EQ(chunk.record.time, n * 4800 / 48000.0);
    }
    CHECK_EQ(askWord(*host, HostCommand::VideoIsAtEnd, 0, layout::kAtEnd), 0u);
    CHECK_EQ(askWord(*host, HostCommand::AudioIsAtEnd, 1, layout::kAtEnd), 0u);

    // A seek restarts the worker: both readers go on from the new time.
    const double seekTime = 1.5;
    view.setReal(layout::kSeekTime, seekTime);
    REQUIRE(host->request(HostCommand::Seek));
    CHECK_EQ(host->status(), 0u);
    Read frame = readVideo(*host, 0);
    REQUIRE(delivered(frame));
    CHECK_EQ(frame.record.time, static_cast<double>(reel::contract::positionAt(25.0, seekTime)) / 25.0);
    Read chunk = readAudio(*host, 1);
    REQUIRE(delivered(chunk));
    CHECK_EQ(chunk.record.time, seekTime);

    REQUIRE(host->request(HostCommand::ReleaseSource));
    CHECK_EQ(host->status(), 0u);
    CHECK_EQ(readVideo(*host, 0).status, 1u);  // its source is gone
    REQUIRE(host->request(HostCommand::Quit));
    CHECK_EQ(host->status(), 0u);
    CHECK(host->waitForEnd(kEndsSoonMs) == std::optional<DWORD>(0));
}

TEST_CASE(HostMistakesAreRefusedAndUnknownCodesAnswered) {
    auto host = wintest::RawHost::make();
    REQUIRE(host && host->start());
    reel::BlockView view = host->view();
    constexpr std::uint8_t kSentinel = 0xA5;

    struct Mistake {
        const char* what;
        HostCommand code;
        std::int32_t index;
    };
    // Refused with status 1, and nothing else in the block is written.
    auto expectRefused = [&](const Mistake& m) {
        wintest::Context context(m.what);
        std::memset(host->block() + layout::kStreamIndex + 4, kSentinel, block::kStatus - layout::kStreamIndex - 4);
        CHECK(host->request(m.code, m.index));
        CHECK_EQ(host->status(), 1u);
        bool untouched = true;
        for (std::size_t at = layout::kStreamIndex + 4; at < block::kStatus; ++at)
            untouched = untouched && host->block()[at] == kSentinel;
        CHECK(untouched);
    };
    for (const Mistake& m : {Mistake{"SourceOp4 without a source", HostCommand::SourceOp4, 0},
                             Mistake{"SourceOp5 without a source", HostCommand::SourceOp5, 0},
                             Mistake{"SourceOp8 without a source", HostCommand::SourceOp8, 0},
                             Mistake{"GetEntryList without a source", HostCommand::GetEntryList, 0},
                             Mistake{"SourceOp10 without a source", HostCommand::SourceOp10, 0},
                             Mistake{"Seek without a source", HostCommand::Seek, 0},
                             Mistake{"ReadVideo on index 16", HostCommand::ReadVideo, 16},
                             Mistake{"ReadAudio on index -1", HostCommand::ReadAudio, -1},
                             Mistake{"ReadVideo on an empty entry", HostCommand::ReadVideo, 3},
                             Mistake{"VideoIsAtEnd on an empty entry", HostCommand::VideoIsAtEnd, 3}})
        expectRefused(m);

    std::memset(host->block() + layout::kPath, 'p', layout::kPathSize);
    CHECK(host->request(HostCommand::OpenSource));
    CHECK_EQ(host->status(), 1u);  // a path without its NUL

    writePath(*host, fixture("h264_aac.mp4"));
    REQUIRE(host->request(HostCommand::OpenSource));
    REQUIRE_EQ(host->status(), 0u);
    REQUIRE(host->request(HostCommand::CreateStream, 0));
    REQUIRE(host->request(HostCommand::CreateStream, 1));
    for (const Mistake& m : {Mistake{"ReadAudio on the video reader", HostCommand::ReadAudio, 0},
                             Mistake{"ReadVideo on the audio reader", HostCommand::ReadVideo, 1},
                             Mistake{"VideoIsAtEnd on the audio reader", HostCommand::VideoIsAtEnd, 1},
                             Mistake{"AudioStreamOp3 on the video reader", HostCommand::AudioStreamOp3, 0}})
        expectRefused(m);
    REQUIRE(host->request(HostCommand::ReleaseSource));
    expectRefused({"ReadVideo after its source was released", HostCommand::ReadVideo, 0});

    // Unknown codes are answered and change nothing, the status word included.
    for (std::int32_t code : {0, 22, -1}) {
        wintest::Context context("code " + std::to_string(code));
        view.setWord(block::kStatus, 77);
        CHECK(host->request(code));
        CHECK_EQ(host->status(), 77u);
    }
    REQUIRE(host->request(HostCommand::GetSourceInfo));
    CHECK_EQ(host->status(), 0u);
}

TEST_CASE(FailedAttachesEndReelportAtOnceWithCodeZero) {
    struct Case {
        const char* what;
        std::size_t mappingSize;
        void (*spoil)(wintest::RawHost&);
        std::string tail;
    };
    const Case cases[] = {
        {"a tail that names no mapping", block::kSize, nullptr, "reelwin-no-such-mapping"},
        {"a tail of -i alone", block::kSize, nullptr, "-i"},
        {"a mapping one page too small", block::kSize - 4096, nullptr, ""},
        {"a request event name without its NUL", block::kSize,
         [](wintest::RawHost& h) { std::memset(h.block(), 'x', block::kRequestEventNameSize); }, ""},
        {"the name of the mapping as the response event", block::kSize,
         [](wintest::RawHost& h) {
             std::memcpy(h.block() + block::kResponseEventName, h.mappingName().c_str(), h.mappingName().size() + 1);
         },
         ""},
        // Attached, but with no host to watch: it ends at its first look.
        {"a watch token of 0", block::kSize, [](wintest::RawHost& h) { h.view().setInt32(block::kHostProcess, 0); },
         ""},
    };
    for (const Case& c : cases) {
        wintest::Context context(c.what);
        auto host = wintest::RawHost::make(c.mappingSize);
        REQUIRE(host);
        if (c.spoil) c.spoil(*host);
        REQUIRE(host->start(c.tail));
        CHECK(host->waitForEnd(kEndsSoonMs) == std::optional<DWORD>(0));
        CHECK(!host->responsePending());
    }
}

// Opens SYNCHRONIZE handles of reelport's reeldeck workers.
std::vector<platform::UniqueFd> workersOf(const wintest::RawHost& host) {
    std::vector<platform::UniqueFd> workers;
    for (DWORD pid : wintest::childrenOf(host.serverPid(), "reeldeck.exe"))
        workers.push_back(platform::adoptHandle(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid)));
    return workers;
}

TEST_CASE(AHostThatDiesEndsReelportAndItsWorker) {
    // The host here is a stand-in process whose handle reelport inherits and watches.
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    std::string line = "\"" + platform::currentExecutableDirectory() + "\\win_helper.exe\" sleep 60000";
    REQUIRE(CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
    CloseHandle(started.hThread);
    platform::UniqueFd standIn = platform::adoptHandle(started.hProcess);

    auto host = wintest::RawHost::make();
    REQUIRE(host && host->watch(standIn.get()) && host->start());
    writePath(*host, fixture("h264_aac.mp4"));
    REQUIRE(host->request(HostCommand::OpenSource));
    REQUIRE(host->request(HostCommand::CreateStream, 0));
    REQUIRE(delivered(readVideo(*host, 0)));
    std::vector<platform::UniqueFd> workers = workersOf(*host);
    REQUIRE_EQ(workers.size(), std::size_t{1});

    TerminateProcess(standIn.get(), 0);
    CHECK(host->waitForEnd(5000) == std::optional<DWORD>(0));
    CHECK(!host->responsePending());
    CHECK(WaitForSingleObject(workers[0].get(), 5000) == WAIT_OBJECT_0);
}

TEST_CASE(AWorkerKilledMidRunEndsTheReadsAndReelportServesOn) {
    // 720x576 frames fill the pipe after a few, so most of the file is still to come.
    auto host = serverWithSource("mpeg2_interlaced.ts");
    REQUIRE(host);
    REQUIRE(host->request(HostCommand::CreateStream, 0));
    REQUIRE(host->request(HostCommand::CreateStream, 1));
    REQUIRE(host->request(HostCommand::GetVideoFormat, 0));
    reel::VideoFormat format;
    reel::unpackRecord(host->view(), layout::kFormatRecord, format);
    const auto wholeFile = static_cast<int>(4.0 * format.frameRate);
    for (int n = 0; n < 2; ++n) REQUIRE(delivered(readVideo(*host, 0)));

    std::vector<platform::UniqueFd> workers = workersOf(*host);
    REQUIRE_EQ(workers.size(), std::size_t{1});
    TerminateProcess(workers[0].get(), 1);
    REQUIRE(WaitForSingleObject(workers[0].get(), kEndsSoonMs) == WAIT_OBJECT_0);

    int more = 0;
    Read frame;
    while ((frame = readVideo(*host, 0), delivered(frame)) && more < wholeFile) ++more;
    CHECK(frame.answered);
    CHECK_EQ(frame.readStatus, kNothingMore);
    CHECK(more + 2 < wholeFile);  // the kill, not the file's end, ended the reads
    Read chunk;
    for (int n = 0; n < 100 && (chunk = readAudio(*host, 1), delivered(chunk)); ++n) {}
    CHECK_EQ(chunk.readStatus, kNothingMore);
    CHECK_EQ(askWord(*host, HostCommand::VideoIsAtEnd, 0, layout::kAtEnd), 1u);

    // reelport serves on; a new source starts a new worker.
    REQUIRE(host->request(HostCommand::GetSourceInfo));
    CHECK_EQ(host->status(), 0u);
    writePath(*host, fixture("h264_aac.mp4"));
    REQUIRE(host->request(HostCommand::OpenSource));
    CHECK_EQ(host->status(), 0u);
    REQUIRE(host->request(HostCommand::CreateStream, 0));
    CHECK(delivered(readVideo(*host, 0)));
    REQUIRE(host->request(HostCommand::Quit));
    CHECK(host->waitForEnd(kEndsSoonMs) == std::optional<DWORD>(0));
}

std::string runPipe(const wintest::RawHost& host, const char* stream, int run) {
    return "\\\\.\\pipe\\KQVideoImporter" + std::string(stream) + "-" + std::to_string(host.serverPid()) + "-" +
           std::to_string(run);
}

// GetLastError of an attempt to open the pipe; 0 when it opened.
DWORD openError(const std::string& pipe, DWORD access) {
    HANDLE handle = CreateFileA(pipe.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(handle);
    return 0;
}

TEST_CASE(ARunsPipesCannotBeOpenedOrTakenOverByAnotherProcess) {
    auto host = serverWithSource("h264_aac.mp4");
    REQUIRE(host);
    REQUIRE(host->request(HostCommand::CreateStream, 0));
    // The first run's pipes exist and are held by its worker: busy to everyone else.
    for (const char* stream : {"Video", "Audio"}) {
        for (DWORD access : {DWORD{GENERIC_WRITE}, DWORD{GENERIC_READ}}) {
            wintest::Context context(runPipe(*host, stream, 0));
            CHECK_EQ(openError(runPipe(*host, stream, 0), access), static_cast<DWORD>(ERROR_PIPE_BUSY));
        }
    }

    // Another process takes the name of the next run's video pipe first: reelport must not
    // share it, and no worker may write into it; the run takes the number after it. (A seek
    // three seconds on needs a new run; one a few frames on would read on in the first.)
    platform::UniqueFd squatter(CreateNamedPipeA(runPipe(*host, "Video", 1).c_str(),
                                                 PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE, 4, 0,
                                                 65536, 0, nullptr));
    REQUIRE(squatter);
    platform::UniqueFd connected = platform::adoptHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped{};
    overlapped.hEvent = connected.get();
    CHECK(!ConnectNamedPipe(squatter.get(), &overlapped) && GetLastError() == ERROR_IO_PENDING);
    host->view().setReal(layout::kSeekTime, 3.0);
    REQUIRE(host->request(HostCommand::Seek));
    REQUIRE(host->request(HostCommand::CreateStream, 0));
    Read frame = readVideo(*host, 0);
    REQUIRE(delivered(frame));
    CHECK_EQ(frame.record.time, 3.0);
    CHECK(WaitForSingleObject(connected.get(), 0) == WAIT_TIMEOUT);
    CancelIoEx(squatter.get(), &overlapped);
    DWORD ignored = 0;
    GetOverlappedResult(squatter.get(), &overlapped, &ignored, TRUE);
    squatter.reset();
    CHECK_EQ(openError(runPipe(*host, "Video", 0), GENERIC_WRITE), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    CHECK_EQ(openError(runPipe(*host, "Video", 2), GENERIC_WRITE), static_cast<DWORD>(ERROR_PIPE_BUSY));

    // The run after it (a seek back) goes on numbering from there.
    host->view().setReal(layout::kSeekTime, 2.0);
    REQUIRE(host->request(HostCommand::Seek));
    REQUIRE(host->request(HostCommand::CreateStream, 0));
    frame = readVideo(*host, 0);
    REQUIRE(delivered(frame));
    CHECK_EQ(frame.record.time, 2.0);
    CHECK_EQ(openError(runPipe(*host, "Video", 3), GENERIC_WRITE), static_cast<DWORD>(ERROR_PIPE_BUSY));
}

// `text` (UTF-8) as UTF-16.
std::wstring wideOf(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

// reelport.exe -i FILE's exit code, started as a host would: the whole path quoted, the
// command line in UTF-16, so that any name reaches it whole.
std::optional<DWORD> probeVerdict(const std::string& file) {
    const std::wstring program = wideOf(wintest::reelportPath());
    std::wstring line = L"\"" + program + L"\" -i \"" + wideOf(file) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return std::nullopt;
    CloseHandle(started.hThread);
    platform::UniqueFd process = platform::adoptHandle(started.hProcess);
    DWORD code = 0;
    if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.get(), &code)) {
        TerminateProcess(process.get(), 1);
        return std::nullopt;
    }
    return code;
}

// A host that writes the UTF-8 bytes of a name: reelport.exe opens the file, and its worker
// reads it, whatever code page the name's characters lie in.
TEST_CASE(FilesNamedOutsideTheAnsiCodePageOpenThroughTheBlock) {
    std::ifstream verdicts(wintest::option("verdicts"));
    REQUIRE(verdicts);
    int files = 0;
    for (std::string line; std::getline(verdicts, line);) {
        const std::string name = line.substr(line.find(' ') + 1);
        if (name.find("/media/") == std::string::npos) continue;
        wintest::Context context(name);
        auto host = wintest::RawHost::make();
        REQUIRE(host && host->start());
        writePath(*host, name);
        REQUIRE(host->request(HostCommand::OpenSource));
        CHECK_EQ(host->status(), 0u);
        REQUIRE(host->request(HostCommand::CreateStream, 0));
        const Read frame = readVideo(*host, 0);
        CHECK(delivered(frame));
        CHECK_EQ(frame.record.time, 0.0);
        CHECK_EQ(frame.record.size, 320 * 240 * 4);
        ++files;
    }
    CHECK_EQ(files, 3);
}

TEST_CASE(ProbeVerdictsEqualTheLinuxOnes) {
    // Lines "<exit code> <path>"; paths may hold blanks and '/'.
    std::ifstream verdicts(wintest::option("verdicts"));
    REQUIRE(verdicts);
    int files = 0;
    for (std::string line; std::getline(verdicts, line);) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        const std::string name = line.substr(blank + 1);
        wintest::Context context(name);
        const auto expected = static_cast<DWORD>(std::stoul(line.substr(0, blank)));
        CHECK(probeVerdict(name) == std::optional<DWORD>(expected));
        ++files;
    }
    CHECK(files > 0);
}

}  // namespace

int main(int argc, char** argv) { return wintest::runAll(argc, argv); }
