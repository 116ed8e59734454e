/*
 * Implements the named event on a POSIX semaphore whose count is meant to stay at 0 or 1. The
 * creating side keeps the full name in unlinkName_ and unlinks it on destruction, on being
 * assigned over or through removeName(), while the opening side holds an empty name and removes
 * nothing. set() posts only at count 0, and wait() takes the count down again.
 */
#include "platform/named_event.h"

#include <fcntl.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include "platform/shared_memory.h"

namespace platform {

void SemaphoreTraits::close(sem_t* semaphore) { sem_close(semaphore); }

NamedEvent::NamedEvent(sem_t* semaphore, std::string unlinkName)
    : semaphore_(semaphore), unlinkName_(std::move(unlinkName)) {}

NamedEvent::NamedEvent(NamedEvent&& other) noexcept
    : semaphore_(std::move(other.semaphore_)), unlinkName_(std::exchange(other.unlinkName_, std::string())) {}

// The old name is unlinked before it is overwritten, or it would stay in the system. std::exchange
// leaves the source empty for certain, so its destructor cannot unlink the name taken over.
NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
    if (this != &other) {
        removeName();
        semaphore_ = std::move(other.semaphore_);
        unlinkName_ = std::exchange(other.unlinkName_, std::string());
    }
    return *this;
}

NamedEvent::~NamedEvent() { removeName(); }

void NamedEvent::removeName() {
    if (!unlinkName_.empty()) sem_unlink(unlinkName_.c_str());
    unlinkName_.clear();
}

std::optional<NamedEvent> NamedEvent::open(const std::string& name) {
    auto full = systemObjectName(name);
    if (!full) return std::nullopt;
    sem_t* semaphore = sem_open(full->c_str(), 0);
    if (semaphore == SEM_FAILED) return std::nullopt;
    return NamedEvent(semaphore, std::string());
}

std::optional<NamedEvent> NamedEvent::create(const std::string& name) {
    auto full = systemObjectName(name);
    if (!full) return std::nullopt;
    // O_EXCL makes a taken name fail instead of joining its semaphore. The count starts at 0, so
    // the first wait() blocks until set().
    sem_t* semaphore = sem_open(full->c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (semaphore == SEM_FAILED) return std::nullopt;
    return NamedEvent(semaphore, *full);
}

void NamedEvent::set() {
    int value = 0;
    // Each event has one setter, so reading the value first cannot race with another set.
    if (sem_getvalue(semaphore_.get(), &value) == 0 && value > 0) return;
    sem_post(semaphore_.get());
}

Status NamedEvent::wait(int timeoutMs) {
    if (timeoutMs < 0) {
        while (sem_wait(semaphore_.get()) != 0)
            if (errno != EINTR) return Status::Failed;
        return Status::Ok;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // Carries whole seconds, since tv_nsec must stay below 1000000000: 1500 ms added at 700000000
    // ns gives 1200000000, which becomes 200000000 and one more second.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (sem_clockwait(semaphore_.get(), CLOCK_MONOTONIC, &deadline) != 0) {
        // The deadline is absolute, so a retry after a signal does not lengthen the wait.
        if (errno == EINTR) continue;
        return errno == ETIMEDOUT ? Status::TimedOut : Status::Failed;
    }
    return Status::Ok;
}

}  // namespace platform
