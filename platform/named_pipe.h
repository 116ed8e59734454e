#pragma once
// Named pipes that carry one byte stream from a worker process to reelport.
//
// A pipe is named by the given text (for example "KQVideoImporterVideo-508-0"). On Linux it
// is a Unix stream socket in the abstract namespace, so it leaves nothing in the file
// system; on Windows it is the byte-mode, inbound, single-instance named pipe
// \\.\pipe\<name>, refused when the name exists already. reelport listens; only the
// worker it spawned may connect (the peer's process id is checked); any other process's
// connection is dropped. Once connected, the listener is not needed (on Windows the
// connected end is the pipe itself, which acceptFrom hands over). Read and write the
// connected ends with pipe_io.h.

#include <optional>
#include <string>

#include "platform/pipe_io.h"
#include "platform/process.h"
#include "platform/unique_handle.h"

namespace platform {

class PipeListener {
public:
    // Creates the pipe with a receive buffer of up to `bufferBytes` (as large as the system
    // allows). Fails when the name is in use or too long.
    static std::optional<PipeListener> create(const std::string& name, int bufferBytes);

    // Waits until `worker` connects and returns the connected end. Returns an invalid
    // descriptor when the worker ends before connecting, or when `limit` ends the wait.
    UniqueFd acceptFrom(ChildProcess& worker, const WaitLimit& limit = WaitLimit());

private:
    PipeListener(UniqueFd socket, int bufferBytes) : socket_(std::move(socket)), bufferBytes_(bufferBytes) {}
    UniqueFd socket_;
    int bufferBytes_ = 0;
};

// Whether reelport can also write into a connected pipe, and its worker read what it wrote:
// true for the sockets of Linux, false for the inbound pipes of Windows.
bool namedPipesCarryReplies();

// The worker's side: connects to the pipe of that name, with a send buffer of up to
// `bufferBytes`. Returns an invalid descriptor when there is no such pipe.
UniqueFd connectNamedPipe(const std::string& name, int bufferBytes);

}  // namespace platform
