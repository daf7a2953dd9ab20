#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace krn::cli {

/// What a wait can watch beside its own event: a descriptor on Linux, a handle on Windows.
using Waitable = std::intptr_t;

/// Wakes a thread that waits in wait() from any other thread: a counter that the kernel makes
/// readable when it is raised (eventfd; an event object on Windows).
class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    /// Ends the current or next wait(), until the next clear().
    void raise();
    void clear();
    /// Waits until raised, `other` (if any) is readable or signalled, or `timeout` (none: no
    /// limit) has passed; then clears.
    void wait(std::optional<Waitable> other, std::optional<std::chrono::milliseconds> timeout);

private:
    Waitable m_handle = 0; // the eventfd, or the event object
};

} // namespace krn::cli
