// The real reeldeck, confined: a file built to exhaust memory ends it at its ceiling, and
// damaged files of every container end it cleanly, never through a refused call.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/confinement.h"
#include "worker_run.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace {

using reeltest::fixturePath;

// The defaults also describe a child that could not be started or waited for: exit code -1 with
// signal 0. A killed one has -1 with its signal number. Linux gives the peak in kilobytes.
struct MeasuredRun {
    int exitCode = -1;  // -1 when killed
    int signal = 0;
    long peakKilobytes = 0;
    std::string output;  // standard output and error
};

// Runs reeldeck with `arguments`, with `environment` added to this process's, and measures
// its peak resident memory.
MeasuredRun runMeasured(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    reeltest::TempDir folder;
    const std::string outputFile = folder.file("output");
    std::vector<std::string> command{reeltest::programPath("reeldeck")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `command`, which must not change or go away before
    // the spawn.
    for (std::string& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The caller's variables come before the inherited ones, so a search from the front meets the
    // caller's value first when a name occurs twice.
    std::vector<std::string> variables(environment);
    for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in order: descriptor 1 is the file by now, and 2 becomes a copy of it.
    // Sharing one file offset, the two streams do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    MeasuredRun run;
    // posix_spawn returns an error number rather than setting errno, and on failure there is no
    // child to wait for.
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child; getrusage would give the largest peak among all
    // children waited for so far.
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.peakKilobytes = usage.ru_maxrss;
    // Read while `folder` still exists, as it goes out of scope on return.
    run.output = reeltest::readFile(outputFile);
    return run;
}

// Each cast keeps the low eight bits, so 0x200 becomes the bytes 00 00 02 00.
std::string bigEndian32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// The size field counts its own 8 bytes of size and type: "dcom" with the payload "zlib" has size
// 12. `type` must have exactly four characters.
std::string atom(const char* type, const std::string& payload) {
    return bigEndian32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}

// A QuickTime file whose movie header is compressed ('cmov'): it claims, and inflates to,
// `inflatedBytes` of zeros, which the demuxer holds in memory at once: some 4 kilobytes on
// disk for each megabyte in memory.
std::string compressedMovieBomb(std::uint32_t inflatedBytes) {
    z_stream stream{};
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(deflateInit(&stream, Z_BEST_SPEED), Z_OK);
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<unsigned char> out(1 << 16);
    std::string deflated;
    std::uint64_t left = inflatedBytes;
    int result = Z_OK;
    // Feeds zeros in pieces of up to 1 MiB, so the whole input never has to be in memory here; 320
    // MiB takes 320 rounds.
    while (result != Z_STREAM_END) {
        const auto chunk = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
        stream.next_in = zeros.data();
        stream.avail_in = chunk;
        left -= chunk;
        // A full output buffer may mean that more is waiting, so deflate is called again until it
        // leaves room. Only then has it taken in the whole piece.
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            // `left` already excludes the current piece, so the last piece is passed with
            // Z_FINISH, which is what makes deflate end the stream and the outer loop stop.
            result = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            deflated.append(reinterpret_cast<char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    const std::string compressed =
        atom("dcom", "zlib") + atom("cmvd", bigEndian32(inflatedBytes) + deflated);
    // The file type atom names the QuickTime brand; the compressed header sits where a plain movie
    // header would, inside 'moov'.
    return atom("ftyp", std::string("qt  ") + bigEndian32(0x200) + "qt  ") + atom("moov", atom("cmov", compressed));
}

TEST(ConfinedWorker, AFileBuiltToExhaustMemoryEndsItAtItsCeiling) {
    if (!platform::memoryCeilingAvailable()) GTEST_SKIP() << "no memory ceiling in this build (none under AddressSanitizer)";
    reeltest::TempDir folder;
    const std::string bomb = folder.file("bomb.mov");
    // 320 MiB is well above the 128 MiB ceiling set below, so the confined run cannot hold the
    // header.
    reeltest::writeFile(bomb, compressedMovieBomb(320u << 20));

    // Unconfined, the demuxer takes all it claims: the file is what it is meant to be.
    const MeasuredRun free = runMeasured({"-i", bomb}, {"REEL_CONFINE=0"});
    EXPECT_GT(free.peakKilobytes, 320 * 1024);

    const MeasuredRun confined = runMeasured({"-i", bomb}, {"REEL_WORKER_MEMORY_MB=128"});
    // An exit code of 255 means that the worker ended itself; a kill by a signal would show as -1.
    EXPECT_EQ(confined.exitCode, 255) << confined.output;
    EXPECT_LT(confined.peakKilobytes, 128 * 1024);
    EXPECT_EQ(confined.output.find("Refused"), std::string::npos) << confined.output;
}

// A plain function pointer is enough, since each seed or fraction is a template argument and
// nothing has to be captured.
struct Damage {
    std::string name;
    std::string (*apply)(std::string bytes);
};

// Bytes of the first four kilobytes (where the headers are) changed at random, the same way
// on every run.
template <unsigned Seed>
std::string mutateHeaders(std::string bytes) {
    std::mt19937 random(Seed);
    // `bytes` must not be empty, or the remainder below would divide by zero; the test asserts
    // this first.
    const std::size_t span = std::min<std::size_t>(bytes.size(), 4096);
    // Each round draws one position and one value. Positions can repeat, so 24 is the most bytes
    // that change. The standard fixes the output of mt19937, which is why a seed gives the same
    // numbers everywhere.
    for (int i = 0; i < 24; ++i) bytes[random() % span] = static_cast<char>(random());
    return bytes;
}

template <unsigned Thirds>
std::string truncate(std::string bytes) {
    // Multiplies before dividing, because Thirds / 3 alone would be 0. Of 1000 bytes, 1 keeps the
    // first 333 and 2 the first 666.
    return bytes.substr(0, bytes.size() * Thirds / 3);
}

const Damage kDamage[] = {
    {"headers_a", mutateHeaders<1>}, {"headers_b", mutateHeaders<2>}, {"headers_c", mutateHeaders<3>},
    {"cut_third", truncate<1>},      {"cut_two_thirds", truncate<2>},
};

class DamagedFile : public testing::TestWithParam<const char*> {};

// Five kinds of damage in two modes make ten runs for each container.
TEST_P(DamagedFile, EndsTheConfinedWorkerCleanly) {
    const std::string source = fixturePath(GetParam());
    const std::string whole = reeltest::readFile(source);
    ASSERT_FALSE(whole.empty()) << source;
    reeltest::TempDir folder;
    for (const Damage& damage : kDamage) {
        // The fixture's name goes last so that the file keeps its extension.
        const std::string file = folder.file(damage.name + "_" + GetParam());
        reeltest::writeFile(file, damage.apply(whole));
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"-i", file}, std::vector<std::string>{"-r", file, "-p", "NULL,NULL"}}) {
            SCOPED_TRACE(damage.name + " " + arguments[0]);
            const reeltest::RunResult run = workertest::runWorker(arguments);
            // Either code will do, as a damaged file may still be readable.
            EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 255) << "ended by a signal\n" << run.output;
            EXPECT_EQ(run.output.find("Refused system call"), std::string::npos) << run.output;
        }
    }
}

// The last argument turns each file name into a test name, in which GoogleTest does not allow
// dots.
INSTANTIATE_TEST_SUITE_P(Containers, DamagedFile,
                         testing::Values("h264_aac.mp4", "h263.mov", "late_audio_0.5.mkv", "vp8_347x199.webm",
                                         "mpeg4.avi", "h264_interlaced.ts", "dv_normal.dv", "audio_mono_11025.wav",
                                         "audio_cover.mp3", "audio_51.m4a"),
                         [](const testing::TestParamInfo<const char*>& param) { return reeltest::testNameOf(param.param); });

}  // namespace
