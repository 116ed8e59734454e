/*
 * Prints a failure and hands back its code, so commands can return report(...).
 */
#include "host/reelhost/exit_codes.h"

#include <cstdio>

namespace reel {
namespace tool {

int report(const Failure& failure) {
    std::fprintf(stderr, "reelhost: %s\n", failure.message.c_str());
    return failure.code;
}

}  // namespace tool
}  // namespace reel
