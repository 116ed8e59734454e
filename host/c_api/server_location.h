#pragma once
// Where the C interface finds the reelport program when the host names none.

#include <string>

namespace reel {
namespace c_api {

// `given` when it is not null; else the REELPORT_SERVER environment variable when it is set
// and not empty; else the reelport installed with this library (the bin folder beside the
// library's folder, found from the library's own file), when it can be executed; else
// reelport beside the running program.
std::string serverPathFor(const char* given);

}  // namespace c_api
}  // namespace reel
