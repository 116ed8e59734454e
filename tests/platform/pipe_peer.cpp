// Test peer for the named pipes: plays the worker's side.
//   pipe_peer NAME BYTES [DELAY_MS [hold]]
//                                     waits DELAY_MS, connects to NAME, writes BYTES bytes
//                                     (byte i is i % 251) and exits 0, or with "hold" keeps
//                                     the pipe open for a minute first; exits 3 when it
//                                     cannot connect and 4 when a write fails before all
//                                     bytes are out.
//   pipe_peer NAME flood              connects and writes until the reader goes; exits 0 then.

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/named_pipe.h"
#include "platform/pipe_io.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string name = argv[1];
    std::string mode = argv[2];
    if (argc > 3) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
    platform::UniqueFd pipe = platform::connectNamedPipe(name, 1 << 20);
    if (!pipe) return 3;
    std::vector<unsigned char> block(65536);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i % 251);
    if (mode == "flood") {
        for (;;) {
            auto result = platform::writeAll(pipe.get(), block.data(), block.size());
            if (result.status == platform::Status::Closed) return 0;
            if (result.status != platform::Status::Ok) return 4;
        }
    }
    std::size_t wanted = std::strtoul(mode.c_str(), nullptr, 10);
    std::vector<unsigned char> bytes(wanted);
    for (std::size_t i = 0; i < wanted; ++i) bytes[i] = static_cast<unsigned char>(i % 251);
    if (platform::writeAll(pipe.get(), bytes.data(), bytes.size()).status != platform::Status::Ok) return 4;
    if (argc > 4 && std::string(argv[4]) == "hold") std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
}
