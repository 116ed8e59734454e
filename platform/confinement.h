#pragma once
// Confinement of a process that parses untrusted files. Once confined, for the rest of its
// life, the process can compute, use memory and threads, read and write the descriptors it
// already holds, and end; it can no longer open files, make sockets or connections, start
// programs, fork, trace, signal other processes, map executable memory or change its
// credentials. Files it tries to open give EPERM (runtime libraries look for optional files
// and go on without them); any other refused call prints "ERROR: Refused system call N" on
// standard error and ends the process with SIGSYS.

#include <cstdint>
#include <string>

namespace platform {

struct ConfinementLimits {
    std::uint64_t memoryBytes = 0;  // ceiling on the process's data memory; 0: none
    int descriptors = 64;           // ceiling on open descriptors
};

// Whether this build can confine a process on this system.
bool confinementBuilt();

// Whether the address space leaves room for a memory ceiling: not under AddressSanitizer,
// whose shadow memory counts as data.
bool memoryCeilingAvailable();

// The machine's physical memory in bytes; 0 when unknown.
std::uint64_t physicalMemoryBytes();

// Confines the calling process, all its threads, and every thread it starts later. False
// when it could not, with the reason in `problem`.
bool confineProcess(const ConfinementLimits& limits, std::string& problem);

}  // namespace platform
