// Windows has no fork, so a process cannot split in two. The worker splits only to confine
// itself, and Windows builds no confinement (confinement_none.cpp), so it never asks; were
// it to ask, split() fails and the worker ends with its error line. No SplitProcess can
// exist here, so the calls on one end the process loudly instead of answering anything.

#include "platform/split_process.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

[[noreturn]] void noSplitProcess() {
    std::fputs("ERROR: A process cannot split in two on Windows\n", stderr);
    std::abort();
}

}  // namespace

std::optional<SplitProcess> SplitProcess::split() { return std::nullopt; }

std::optional<std::vector<UniqueFd>> SplitProcess::requestDescriptors(std::size_t) { noSplitProcess(); }

bool SplitProcess::awaitRequest() { noSplitProcess(); }

bool SplitProcess::sendDescriptors(const std::vector<NativeHandle>&) { noSplitProcess(); }

int SplitProcess::waitForChild() { noSplitProcess(); }

}  // namespace platform
