#pragma once
// A process split in two before it reads anything it does not trust. The child goes on to
// confine itself (confinement.h) and do the work; the parent reads nothing untrusted and
// opens for the child, once it asks, what a confined process cannot open itself. Others
// see the parent only: its pid, the connections it makes, its end. The child dies with
// the parent, and the parent ends as the child does.
//
// Windows has no fork: split() fails there, and nothing that needs a split (confinement.h)
// is built for it.

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/process.h"
#include "platform/unique_handle.h"

namespace platform {

class SplitProcess {
public:
    // Forks; call while the process has one thread. Empty when no child can be made.
    static std::optional<SplitProcess> split();

    bool isChild() const { return child_ == 0; }

    // The child's side: asks the parent for `count` descriptors and waits for them. An entry
    // is invalid where the parent had none to send; empty when the parent refused or ended.
    std::optional<std::vector<UniqueFd>> requestDescriptors(std::size_t count);

    // The parent's side: waits for the child's request; false when the child ended first.
    bool awaitRequest();
    // Answers the request with `descriptors` (an invalid entry sends none); no descriptors
    // refuse it.
    bool sendDescriptors(const std::vector<NativeHandle>& descriptors);
    // Waits for the child to end and answers its exit code; a child killed by a signal
    // ends this process with the same signal.
    int waitForChild();

private:
    SplitProcess(ProcessId child, UniqueFd link) : child_(child), link_(std::move(link)) {}
    ProcessId child_ = 0;  // the child's pid in the parent; 0 in the child
    UniqueFd link_;
};

}  // namespace platform
