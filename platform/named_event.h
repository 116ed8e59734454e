#pragma once
// A named auto-reset event shared between processes, realised as a POSIX named semaphore.
//
// set() wakes one waiter; at most one signal is pending (setting a signalled event does
// nothing), as with an auto-reset event. wait() consumes the signal. Names follow
// SharedMemory's rules. One thread per side; the owner is move-only.

#include <semaphore.h>

#include <optional>
#include <string>

#include "platform/unique_handle.h"

namespace platform {

struct SemaphoreTraits {
    using Handle = sem_t*;
    static sem_t* invalid() { return SEM_FAILED; }
    static void close(sem_t* semaphore);
};

enum class WaitResult { Signalled, TimedOut, Failed };

class NamedEvent {
public:
    // Opens the event of that name, or creates it unsignalled when there is none
    // (reelport's attach). The name stays in the system after this owner is gone.
    static std::optional<NamedEvent> open(const std::string& name);
    // Creates a new unsignalled event (the host's side); fails when the name is taken. The
    // name is removed again when this owner is destroyed.
    static std::optional<NamedEvent> create(const std::string& name);

    NamedEvent(NamedEvent&&) noexcept;
    NamedEvent& operator=(NamedEvent&&) noexcept;
    ~NamedEvent();

    void set();
    // Waits up to timeoutMs milliseconds (negative: without limit) on the monotonic clock.
    WaitResult wait(int timeoutMs);

private:
    NamedEvent(sem_t* semaphore, std::string unlinkName);
    void unlinkIfOwner();

    UniqueHandle<SemaphoreTraits> semaphore_;
    std::string unlinkName_;
};

}  // namespace platform
