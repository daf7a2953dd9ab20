#pragma once

#include <chrono>
#include <optional>

namespace krn::cli {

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
    /// Waits until raised, `other` (a descriptor, -1 for none) is readable, or `timeout` (none:
    /// no limit) has passed; then clears.
    void wait(int other, std::optional<std::chrono::milliseconds> timeout);

private:
    int m_fd = -1;
    void* m_event = nullptr; // the event object, on Windows
};

} // namespace krn::cli
