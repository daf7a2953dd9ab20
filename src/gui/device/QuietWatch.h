#pragma once

#include "serial/LineObserver.h"

#include <atomic>
#include <chrono>
#include <optional>

namespace krn::gui {

/// Watches the device's line for the wait that an operation begins with after one that failed
/// or was cut short: the device may still be sending, and the line is read and thrown away until
/// it falls quiet. The worker tells it as the wait begins and ends; the window looks at it on its
/// own timer and shows the wait (DeviceWork::Draining) with the longest it may take.
class QuietWatch final : public LineObserver {
public:
    /// The longest the wait in progress may take; nothing while none runs.
    [[nodiscard]] std::optional<std::chrono::milliseconds> waiting() const;

    void quietWaitBegan(std::chrono::milliseconds atMost) override;
    void quietWaitEnded(const QuietOutcome& outcome) override;

private:
    std::atomic<bool> m_waiting{false};
    std::atomic<std::chrono::milliseconds::rep> m_atMost{0};
};

} // namespace krn::gui
