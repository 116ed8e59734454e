#include "host/c_api/server_location.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

#include "host/host_session.h"

// The path from the library's folder to reelport, as the install lays them out (and the
// build tree, which puts the library at the same place relative to its bin folder).
#ifndef REEL_SERVER_FROM_LIBRARY
#error "REEL_SERVER_FROM_LIBRARY must name reelport relative to the library's folder"
#endif

namespace reel {
namespace c_api {

namespace {

// Any object of this library: dladdr names the file it was loaded from.
const char kAnchor = 0;

std::string libraryDirectory() {
    Dl_info info{};
    if (::dladdr(&kAnchor, &info) == 0 || !info.dli_fname) return std::string();
    std::string file = info.dli_fname;
    std::string::size_type slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

}  // namespace

std::string serverPathFor(const char* given) {
    if (given) return given;
    const char* fromEnvironment = std::getenv("REELPORT_SERVER");
    if (fromEnvironment && *fromEnvironment) return fromEnvironment;
    std::string folder = libraryDirectory();
    if (!folder.empty()) {
        std::string installed = folder + "/" REEL_SERVER_FROM_LIBRARY;
        if (::access(installed.c_str(), X_OK) == 0) return installed;
    }
    return host::defaultServerPath();
}

}  // namespace c_api
}  // namespace reel
