#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace krn {

/// One call that moved bytes over the line, as an observer is told of it.
struct LineTransfer {
    using Time = std::chrono::steady_clock::time_point;
    enum class Direction { Sent, Received };
    /// How the call ended: Complete when it moved all it asked for; Short when a read's time-out
    /// (or a purge from another thread) ended it first.
    enum class End { Complete, Short, Cancelled, LineLost, Refused };

    Direction direction = Direction::Sent;
    /// The count asked for; 0 for a read that takes whatever is there.
    std::size_t requested = 0;
    std::span<const std::uint8_t> bytes;
    /// The read time-out in force; nothing for a write.
    std::optional<std::chrono::milliseconds> timeout;
    Time start;
    Time end;
    End outcome = End::Complete;
};

} // namespace krn
