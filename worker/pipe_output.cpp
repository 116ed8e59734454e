#include "worker/pipe_output.h"

#include "contract/worker_contract.h"
#include "platform/named_pipe.h"
#include "platform/pipe_io.h"
#include "platform/trace.h"

namespace reeldeck {

namespace {
// The kernel caps the send buffer at its own maximum; a large one lets a decode thread run
// ahead of a reader that takes a whole frame at a time.
constexpr int kPipeBufferBytes = 16 * 1024 * 1024;
}  // namespace

std::optional<PipeOutput> PipeOutput::open(const std::string& name) {
    if (name == reel::contract::kNoPipe) return adopt(name, platform::UniqueFd());
    return adopt(name, platform::connectNamedPipe(name, kPipeBufferBytes));
}

std::optional<PipeOutput> PipeOutput::adopt(const std::string& name, platform::UniqueFd pipe) {
    if (name == reel::contract::kNoPipe) return PipeOutput(platform::UniqueFd(), true);
    if (!pipe) return std::nullopt;
    return PipeOutput(std::move(pipe), false);
}

bool PipeOutput::write(const void* data, std::size_t bytes) {
    if (discard_) return true;
    if (!pipe_) return false;
    platform::IoResult result = platform::writeAll(pipe_.get(), data, bytes);
    bytesWritten_ += static_cast<int64_t>(result.bytes);
    if (result.status == platform::Status::Ok) return true;
    platform::trace("pipe write failed after %zu of %zu bytes: error %d", result.bytes, bytes, result.error);
    close();
    return false;
}

std::size_t PipeOutput::read(void* data, std::size_t bytes) {
    if (discard_ || !pipe_) return 0;
    const platform::IoResult result = platform::readSome(pipe_.get(), data, bytes);
    return result.status == platform::Status::Ok ? result.bytes : 0;
}

void PipeOutput::close() { pipe_.reset(); }

}  // namespace reeldeck
