/*
 * Implements the named event on a Windows auto-reset event, where the kernel keeps the signal and
 * the name. open() and create() share createEvent() and differ in what they make of an event that
 * was there already: open() takes it, create() refuses it.
 */
#include "platform/named_event.h"

#include <windows.h>

#include <utility>

#include "platform/wide_text_win.h"

#include "platform/shared_memory.h"

namespace platform {

NamedEvent::NamedEvent(NamedEvent&& other) noexcept : event_(std::move(other.event_)) {}

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
    event_ = std::move(other.event_);
    return *this;
}

NamedEvent::~NamedEvent() = default;

// An auto-reset event, initially not signalled, not inheritable, with default security.
// CreateEventW opens the event of that name where there is one.
static UniqueFd createEvent(const std::string& name, bool& existed) {
    HANDLE handle = CreateEventW(nullptr, FALSE, FALSE, widened(name).c_str());
    // Read before any further call can replace the last error.
    existed = GetLastError() == ERROR_ALREADY_EXISTS;
    return adoptHandle(handle);
}

std::optional<NamedEvent> NamedEvent::open(const std::string& name) {
    auto full = systemObjectName(name);
    if (!full) return std::nullopt;
    bool existed = false;
    UniqueFd event = createEvent(*full, existed);
    if (!event) return std::nullopt;
    return NamedEvent(std::move(event));
}

std::optional<NamedEvent> NamedEvent::create(const std::string& name) {
    auto full = systemObjectName(name);
    if (!full) return std::nullopt;
    bool existed = false;
    UniqueFd event = createEvent(*full, existed);
    // Returning here lets go of the handle just opened, and the existing event stays with its
    // owner.
    if (!event || existed) return std::nullopt;
    return NamedEvent(std::move(event));
}

void NamedEvent::removeName() {}

// Setting a signalled event changes nothing, so no count has to be looked at first.
void NamedEvent::set() { SetEvent(event_.get()); }

Status NamedEvent::wait(int timeoutMs) {
    // Negative values are sorted out before the cast: -2 would otherwise become a wait of
    // 4294967294 ms.
    const DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    switch (WaitForSingleObject(event_.get(), limit)) {
        // The wait that succeeds also resets the event.
        case WAIT_OBJECT_0:
            return Status::Ok;
        case WAIT_TIMEOUT:
            return Status::TimedOut;
        default:
            return Status::Failed;
    }
}

}  // namespace platform
