// reelport: started by a host with the name of its SharedBlock (server mode), or as
// `reelport -i <file>` (probe mode).

#include <new>
#include <optional>
#include <string>

#include "platform/runtime.h"
#include "probe/probe_mode.h"
#include "server/server_entry.h"

int main(int argc, char** argv) {
    try {
        platform::ProgramArguments arguments(argc, argv);
        std::string tail = reel::commandLineTail(arguments.count(), arguments.values());
        // Probe mode looks at the tail first and takes the tails that begin with "-i ".
        if (std::optional<int> exitCode = reel::RunProbeMode(tail)) return *exitCode;
        return reel::runServer(tail);
    } catch (const std::bad_alloc&) {
        // Memory ran out outside a command (whose failure the command loop answers): a probe
        // then says "not importable" and a server ends as one that could not attach, both 0.
        return 0;
    }
}
