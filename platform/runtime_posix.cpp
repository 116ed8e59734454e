/*
 * Copies main's arguments into strings of its own and lays a null-terminated pointer array over
 * them.
 */
#include "platform/runtime.h"

namespace platform {

void comInitialize() {}
void comUninitialize() {}
bool heapLooksIntact() { return true; }

ProgramArguments::ProgramArguments(int argc, char** argv) : values_(argv, argv + argc) {
    // Taken once values_ is full, since a growing vector could move the strings.
    for (std::string& value : values_) pointers_.push_back(&value[0]);
    pointers_.push_back(nullptr);
}

}  // namespace platform
