// reelport: started by a host with the name of its SharedBlock (server mode), or as
// `reelport -i <file>` (probe mode).

#include <optional>
#include <string>

#include "probe/probe_mode.h"
#include "server/server_entry.h"

int main(int argc, char** argv) {
    std::string tail = reel::commandLineTail(argc, argv);
    // Probe mode looks at the tail first and takes the tails that begin with "-i ".
    if (std::optional<int> exitCode = reel::RunProbeMode(tail)) return *exitCode;
    return reel::runServer(tail);
}
