#pragma once
// A named auto-reset event shared between processes: a POSIX named semaphore on Linux, an
// auto-reset event made by CreateEventW on Windows.
//
// set() wakes one waiter; at most one signal is pending (setting a signalled event does
// nothing), as with an auto-reset event. wait() consumes the signal. Names follow
// SharedMemory's rules. One thread per side; the owner is move-only.

#if !defined(_WIN32)
#include <semaphore.h>
#endif

#include <optional>
#include <string>

#include "platform/status.h"
#include "platform/unique_handle.h"

namespace platform {

#if !defined(_WIN32)
struct SemaphoreTraits {
    using Handle = sem_t*;
    static sem_t* invalid() { return SEM_FAILED; }
    static void close(sem_t* semaphore);
};
#endif

class NamedEvent {
public:
    // Opens the event of that name (reelport's attach). On Linux there must be one: a
    // semaphore that nobody made is not made here, and so never left behind; on Windows
    // CreateEventW makes a fresh one where there is none, which goes with its last handle.
    static std::optional<NamedEvent> open(const std::string& name);
    // Creates a new unsignalled event (the host's side); fails when the name is taken. The
    // name is removed again when this owner is destroyed (on Windows: when the last handle
    // to the event is closed).
    static std::optional<NamedEvent> create(const std::string& name);

    NamedEvent(NamedEvent&&) noexcept;
    NamedEvent& operator=(NamedEvent&&) noexcept;
    ~NamedEvent();

    // Removes the name of an event this owner created (SharedMemory::removeName).
    void removeName();

    void set();
    // Waits up to timeoutMs milliseconds (negative: without limit) on the monotonic clock:
    // Ok when the event came, else TimedOut or Failed.
    Status wait(int timeoutMs);

private:
#if defined(_WIN32)
    explicit NamedEvent(UniqueFd event) : event_(std::move(event)) {}

    UniqueFd event_;
#else
    NamedEvent(sem_t* semaphore, std::string unlinkName);

    UniqueHandle<SemaphoreTraits> semaphore_;
    std::string unlinkName_;
#endif
};

}  // namespace platform
