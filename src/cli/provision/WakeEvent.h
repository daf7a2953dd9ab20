#pragma once

namespace krn::cli {

/// Wakes a thread that waits in poll() from any other thread: a counter that the kernel makes
/// readable when it is raised (eventfd).
class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    /// Makes fd() readable until the next clear().
    void raise();
    void clear();
    [[nodiscard]] int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

} // namespace krn::cli
