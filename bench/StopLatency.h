#pragma once

#include <vector>

namespace krn::bench {

/// How soon a stop ends a write that the line holds up, measured on a pseudo-terminal whose
/// other end takes nothing (as a line at 2400 bit/s holds a 16320-byte payload for 68 s): from
/// the stop to the write's return, and to the release marker's arrival at the other end.
struct StopLatency {
    std::vector<double> toReturn;  ///< seconds, one a run
    std::vector<double> toRelease; ///< seconds, one a run
};

[[nodiscard]] StopLatency measureStopLatency(int runs);

/// Prints the figures, one line each.
void printStopLatency(const StopLatency& latency);

} // namespace krn::bench
