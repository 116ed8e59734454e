#pragma once
// The worker's end of one output pipe, or, for the name "NULL", a sink that takes every block
// and writes nothing. Owned and used by one decode thread at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/unique_handle.h"

namespace reeldeck {

class PipeOutput {
public:
    // Connects to the pipe that reelport created under `name`; "NULL" gives the discarding
    // sink. Empty when there is no such pipe.
    static std::optional<PipeOutput> open(const std::string& name);
    // The output for `name` on a pipe connected elsewhere: the discarding sink for "NULL",
    // else `pipe`. Empty when `pipe` is missing.
    static std::optional<PipeOutput> adopt(const std::string& name, platform::UniqueFd pipe);

    // The connected pipe's descriptor, to hand on; invalid (-1) for the discarding sink.
    platform::NativeHandle descriptor() const { return pipe_.get(); }

    // Writes the whole block with one write. False once the reader has gone or a write
    // failed: the pipe is then closed and every later write fails at once. The discarding
    // sink always succeeds and counts nothing.
    bool write(const void* data, std::size_t bytes);

    // Reads what reelport wrote into the pipe (the frame ring's slots given back), at most
    // `bytes`, waiting until some come; 0 when the pipe has ended or failed, or for the
    // discarding sink.
    std::size_t read(void* data, std::size_t bytes);

    // Closes the pipe, which ends the stream for the reader. Safe to call more than once.
    void close();

    int64_t bytesWritten() const { return bytesWritten_; }

private:
    PipeOutput(platform::UniqueFd pipe, bool discard) : pipe_(std::move(pipe)), discard_(discard) {}

    platform::UniqueFd pipe_;
    bool discard_ = false;
    int64_t bytesWritten_ = 0;
};

}  // namespace reeldeck
