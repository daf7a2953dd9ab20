/*
 * Tracks, for the window's timer, whether the worker's quiet wait runs and its limit; the limit is
 * stored before the flag is raised.
 */
#include "QuietWatch.h"

namespace krn::gui {

std::optional<std::chrono::milliseconds> QuietWatch::waiting() const {
    if (!m_waiting.load()) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(m_atMost.load());
}

void QuietWatch::quietWaitBegan(std::chrono::milliseconds atMost) {
    m_atMost.store(atMost.count());
    m_waiting.store(true);
}

void QuietWatch::quietWaitEnded(const QuietOutcome&) {
    m_waiting.store(false);
}

} // namespace krn::gui
