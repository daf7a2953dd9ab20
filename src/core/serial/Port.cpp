#include "Port.h"

namespace krn {

void Port::cancel() {
    {
        // Under the lock, so that a pause between its check and its wait cannot miss it.
        const std::lock_guard lock(m_pauseMutex);
        m_cancelled.store(true);
    }
    m_pauseEnded.notify_all();
    wakeReader();
}

void Port::resume() {
    m_cancelled.store(false);
}

std::size_t Port::readArrived(std::span<std::uint8_t> into) {
    return read(into.first(into.empty() ? 0 : 1));
}

bool Port::pause(std::chrono::milliseconds span) {
    if (lost()) {
        return false; // nothing to wait for on a line that went away
    }
    std::unique_lock lock(m_pauseMutex);
    return !m_pauseEnded.wait_for(lock, span, [this] { return m_cancelled.load(); });
}

} // namespace krn
