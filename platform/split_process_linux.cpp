/*
 * Forks the process and joins the halves by a message link over which the child obtains
 * descriptors. The child sends a request byte, which awaitRequest picks up in the parent;
 * sendDescriptors then answers with a count followed by one message per descriptor, in order. Once
 * done serving, the parent calls waitForChild, which closes the link and passes on the way the
 * child ended.
 */
#include "platform/split_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>

#include "platform/descriptors_linux.h"

namespace platform {

namespace {
constexpr char kRequest = 'R';
}  // namespace

std::optional<SplitProcess> SplitProcess::split() {
    // Each half moves out its own end and closes the other on return, so neither holds its peer's
    // end open.
    UniqueFd parentEnd, childEnd;
    if (!makeMessageLink(parentEnd, childEnd)) return std::nullopt;
    std::fflush(nullptr);  // nothing buffered is written twice
    // The two halves form a process group that the parent leads, so that whoever kills the
    // parent's group kills both.
    setpgid(0, 0);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no death signal would come;
        // a changed parent pid reveals that.
        if (getppid() != parent) _exit(127);
        return SplitProcess(0, std::move(childEnd));
    }
    return SplitProcess(child, std::move(parentEnd));
}

std::optional<std::vector<UniqueFd>> SplitProcess::requestDescriptors(std::size_t count) {
    if (!sendMessage(link_.get(), &kRequest, 1, -1)) return std::nullopt;
    std::uint32_t answered = 0;
    UniqueFd none;
    // A refusal arrives as a count of 0, which does not match a request for, say, 2.
    if (receiveMessage(link_.get(), &answered, sizeof answered, none) != sizeof answered || answered != count)
        return std::nullopt;
    std::vector<UniqueFd> descriptors(count);
    for (UniqueFd& descriptor : descriptors) {
        char tag = 0;
        // A '-' message brings no descriptor and leaves its entry invalid, so later ones keep
        // their positions.
        if (receiveMessage(link_.get(), &tag, 1, descriptor) != 1) return std::nullopt;
    }
    return descriptors;
}

bool SplitProcess::awaitRequest() {
    char request = 0;
    UniqueFd none;
    return receiveMessage(link_.get(), &request, 1, none) == 1 && request == kRequest;
}

bool SplitProcess::sendDescriptors(const std::vector<int>& descriptors) {
    const auto count = static_cast<std::uint32_t>(descriptors.size());
    if (!sendMessage(link_.get(), &count, sizeof count, -1)) return false;
    for (const int descriptor : descriptors) {
        const char tag = descriptor >= 0 ? 'D' : '-';
        if (!sendMessage(link_.get(), &tag, 1, descriptor)) return false;
    }
    return true;
}

int SplitProcess::waitForChild() {
    // Closed before waiting, so that a child still asking is not left blocked on an answer while
    // the parent waits for it.
    link_.reset();
    int status = 0;
    while (waitpid(child_, &status, 0) < 0) {
        if (errno != EINTR) return 255;
    }
    if (WIFSIGNALED(status)) {
        const int signalNumber = WTERMSIG(status);
        // The default action is restored so that a handler or an ignored setting does not keep
        // this process alive.
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return 128 + signalNumber;  // a signal that does not end a process
    }
    return WEXITSTATUS(status);
}

}  // namespace platform
