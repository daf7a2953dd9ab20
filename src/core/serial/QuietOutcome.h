#pragma once

#include <chrono>
#include <cstddef>

namespace krn {

/// How a wait for a quiet line ended (see waitForQuiet()).
struct QuietOutcome {
    enum class End {
        Quiet,        ///< the line was silent for the byte time-out: the next exchange may begin
        StillSending, ///< the most that the device could still send has passed, bytes still come
        Stopped,      ///< a cancel or a stop ended the wait, or the line went away
    };
    End end = End::Quiet;
    std::size_t discarded = 0;           ///< the bytes that came and were thrown away
    std::chrono::milliseconds waited{0}; ///< how long the wait took
};

} // namespace krn
