/*
 * Holds the platform-independent parts of PortWatch: start with default timing, and the wait until
 * SettledPorts next has a port due.
 */
#include "provision/station/PortWatch.h"

#include <algorithm>

namespace krn::cli {

std::unique_ptr<PortWatch> PortWatch::start(const std::vector<WatchedDirectory>& directories,
                                            bool mayBeAbsent, std::string& error) {
    return start(directories, mayBeAbsent, error, Timing{});
}

std::optional<std::chrono::milliseconds> PortWatch::untilDue() const {
    const auto due = m_ports.nextDue();
    if (!due) {
        return std::nullopt;
    }
    // Rounded up so that a wait never ends just before the due time, and clamped to zero once that
    // time has passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
    return std::max(left, std::chrono::milliseconds{0});
}

} // namespace krn::cli
