// A minimal host of reelport on Linux, written against the operating system alone: it
// makes the shared block and the two semaphores, starts reelport, opens a media file, reads
// a few video frames and audio chunks, seeks, and quits. See host-interface.md.
//
//   g++ -std=c++17 -O2 -pthread example_host.cpp -o example_host
//   ./example_host /path/to/reelport clip.mp4
//
// Exit code 0 when every step worked; 1 with a message on standard error otherwise.

#include <fcntl.h>
#include <semaphore.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

extern char** environ;

namespace {

constexpr std::size_t kBlockSize = 20971520;
constexpr std::size_t kCommandCode = 2048, kArguments = 2052, kStatus = 3072;
constexpr std::size_t kVideoData = 10240, kAudioData = 19922944;
constexpr int kAnswerTimeoutSeconds = 30;

enum Command : std::uint32_t {
    NoCommand = 0,  // answered without a change: tells that reelport has attached
    Quit = 1,
    OpenSource = 2,
    GetSourceInfo = 3,
    GetVideoFormat = 4,
    GetAudioFormat = 5,
    GetStreamTypes = 6,
    ReadVideo = 10,
    ReadAudio = 11,
    CreateStream = 16,
    Seek = 19,
    ReleaseSource = 20,
};

// Every number in the block is little-endian: 32-bit words and 64-bit IEEE doubles.
struct Block {
    std::uint8_t* base = nullptr;

    std::uint32_t word(std::size_t at) const {
        return std::uint32_t(base[at]) | std::uint32_t(base[at + 1]) << 8 | std::uint32_t(base[at + 2]) << 16 |
               std::uint32_t(base[at + 3]) << 24;
    }
    void setWord(std::size_t at, std::uint32_t value) const {
        for (std::size_t i = 0; i < 4; ++i) base[at + i] = std::uint8_t(value >> (8 * i));
    }
    double real(std::size_t at) const {
        std::uint64_t bits = word(at) | std::uint64_t(word(at + 4)) << 32;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    void setReal(std::size_t at, double value) const {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        setWord(at, std::uint32_t(bits));
        setWord(at + 4, std::uint32_t(bits >> 32));
    }
};

struct Host {
    std::string blockName, requestName, responseName;  // without the leading '/'
    Block block;
    sem_t* request = SEM_FAILED;
    sem_t* response = SEM_FAILED;
    pid_t server = -1;
    bool serverEnded = false;

    // Removes what prepare() made (the names, unless start() removed them already); reelport
    // is killed only if it still runs after a failure.
    ~Host() {
        if (server > 0 && !serverEnded) {
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
        }
        if (block.base) {
            munmap(block.base, kBlockSize);
            shm_unlink(("/" + blockName).c_str());
        }
        if (request != SEM_FAILED) {
            sem_close(request);
            sem_unlink(("/" + requestName).c_str());
        }
        if (response != SEM_FAILED) {
            sem_close(response);
            sem_unlink(("/" + responseName).c_str());
        }
    }

    bool fail(const char* what) {
        std::fprintf(stderr, "example_host: %s\n", what);
        return false;
    }

    // The block, the two semaphores and the names and process id in the block.
    bool prepare() {
        std::string base = "example-host-" + std::to_string(getpid());
        blockName = base;
        requestName = base + "-request";
        responseName = base + "-response";
        int fd = shm_open(("/" + blockName).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        if (fd < 0) return fail("cannot create the shared block");
        bool sized = ftruncate(fd, kBlockSize) == 0;
        void* view = sized ? mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        close(fd);
        if (view == MAP_FAILED) {
            shm_unlink(("/" + blockName).c_str());
            return fail("cannot map the shared block");
        }
        block.base = static_cast<std::uint8_t*>(view);
        request = sem_open(("/" + requestName).c_str(), O_CREAT | O_EXCL, 0600, 0);
        response = sem_open(("/" + responseName).c_str(), O_CREAT | O_EXCL, 0600, 0);
        if (request == SEM_FAILED || response == SEM_FAILED) return fail("cannot create the semaphores");
        std::memcpy(block.base + 0, requestName.c_str(), requestName.size() + 1);      // at most 99 characters
        std::memcpy(block.base + 100, responseName.c_str(), responseName.size() + 1);  // at most 199
        block.setWord(300, std::uint32_t(getpid()));
        return true;
    }

    // Starts reelport and waits until it has attached: it answers a request of code 0, which
    // names no command. Then the names can go, so that nothing is left in /dev/shm however
    // either process ends; both keep what they have opened.
    bool start(const char* reelport) {
        char* argv[] = {const_cast<char*>(reelport), const_cast<char*>(blockName.c_str()), nullptr};
        if (posix_spawn(&server, reelport, nullptr, nullptr, argv, environ) != 0) return fail("cannot start reelport");
        if (!send(NoCommand)) return false;
        shm_unlink(("/" + blockName).c_str());
        sem_unlink(("/" + requestName).c_str());
        sem_unlink(("/" + responseName).c_str());
        return true;
    }

    // One request: the caller has written the arguments; answers false when reelport did not
    // answer (it ended, or took longer than the time-out). The status word is at 3072.
    bool send(Command command) {
        block.setWord(kCommandCode, command);
        sem_post(request);
        for (int waited = 0; waited < kAnswerTimeoutSeconds * 10; ++waited) {
            timespec deadline;
            clock_gettime(CLOCK_REALTIME, &deadline);
            deadline.tv_nsec += 100 * 1000 * 1000;
            if (deadline.tv_nsec >= 1000000000) {
                deadline.tv_sec += 1;
                deadline.tv_nsec -= 1000000000;
            }
            if (sem_timedwait(response, &deadline) == 0) return true;
            if (errno != ETIMEDOUT && errno != EINTR) return fail("cannot wait for the answer");
            if (waitpid(server, nullptr, WNOHANG) == server) {
                serverEnded = true;
                return fail("reelport ended without answering");
            }
        }
        return fail("reelport did not answer in time");
    }
    bool sendWithIndex(Command command, std::uint32_t index) {
        block.setWord(kArguments, index);
        return send(command);
    }
};

std::uint64_t byteSum(const std::uint8_t* bytes, std::uint32_t size) {
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < size; ++i) sum += bytes[i];
    return sum;
}

bool readFrames(Host& host, std::uint32_t index, int count) {
    for (int i = 0; i < count; ++i) {
        if (!host.sendWithIndex(ReadVideo, index)) return false;
        if (host.block.word(2072) != 0) {  // the read status: 3 = the stream has ended
            std::printf("video ended\n");
            return true;
        }
        std::uint32_t size = host.block.word(2060);
        std::printf("frame at %.3f s: %u bytes, byte sum %llu\n", host.block.real(2064), size,
                    static_cast<unsigned long long>(byteSum(host.block.base + kVideoData, size)));
    }
    return true;
}

bool readChunks(Host& host, std::uint32_t index, int count) {
    for (int i = 0; i < count; ++i) {
        if (!host.sendWithIndex(ReadAudio, index)) return false;
        if (host.block.word(2076) != 0) {
            std::printf("audio ended\n");
            return true;
        }
        std::uint32_t size = host.block.word(2060);
        std::printf("chunk at %.3f s: %u sample frames, byte sum %llu\n", host.block.real(2068), host.block.word(2064),
                    static_cast<unsigned long long>(byteSum(host.block.base + kAudioData, size)));
    }
    return true;
}

bool run(Host& host, const char* reelport, const std::string& path) {
    if (!host.prepare() || !host.start(reelport)) return false;

    if (path.size() > 259) return host.fail("the path is longer than 259 bytes");
    std::memcpy(host.block.base + kArguments, path.c_str(), path.size() + 1);
    host.block.setWord(2312, 0);
    if (!host.send(OpenSource)) return false;
    if (host.block.word(kStatus) != 0) return host.fail("reelport cannot open the file");

    if (!host.send(GetSourceInfo)) return false;
    double duration = host.block.real(2056);
    host.block.setWord(kArguments, 0);
    if (!host.send(GetStreamTypes)) return false;
    std::uint32_t count = host.block.word(2120);
    std::printf("duration %.3f s, %u streams\n", duration, count);

    std::uint32_t types[16];
    for (std::uint32_t i = 0; i < count && i < 16; ++i) types[i] = host.block.word(2056 + 4 * i);
    int video = -1, audio = -1;
    for (std::uint32_t i = 0; i < count && i < 16; ++i) {
        if (!host.sendWithIndex(CreateStream, i)) return false;
        if (types[i] == 1) {
            if (!host.sendWithIndex(GetVideoFormat, i)) return false;
            std::printf("stream %u: video %ux%u at %.3f fps\n", i, host.block.word(2060), host.block.word(2064),
                        host.block.real(2080));
            if (video < 0) video = static_cast<int>(i);
        } else if (types[i] == 2) {
            if (!host.sendWithIndex(GetAudioFormat, i)) return false;
            std::printf("stream %u: audio %u Hz, %u channels, %u bits\n", i, host.block.word(2060),
                        host.block.word(2064), host.block.word(2068));
            if (audio < 0) audio = static_cast<int>(i);
        }
    }
    if (video >= 0 && !readFrames(host, static_cast<std::uint32_t>(video), 3)) return false;
    if (audio >= 0 && !readChunks(host, static_cast<std::uint32_t>(audio), 2)) return false;

    host.block.setReal(kArguments, duration / 2);
    if (!host.send(Seek)) return false;
    std::printf("after a seek to %.3f s:\n", duration / 2);
    if (video >= 0 && !readFrames(host, static_cast<std::uint32_t>(video), 1)) return false;
    if (audio >= 0 && !readChunks(host, static_cast<std::uint32_t>(audio), 1)) return false;

    if (!host.send(ReleaseSource) || !host.send(Quit)) return false;
    int status = 0;
    waitpid(host.server, &status, 0);
    host.serverEnded = true;
    std::printf("reelport ended with exit code %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s REELPORT MEDIA-FILE\n", argv[0]);
        return 1;
    }
    Host host;
    return run(host, argv[1], argv[2]) ? 0 : 1;
}
