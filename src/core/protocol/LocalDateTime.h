#pragma once

#include <functional>

namespace krn {

/// A reading of the PC's local clock, to whole seconds.
struct LocalDateTime {
    int year = 2000;
    int month = 1; // 1..12
    int day = 1;   // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const LocalDateTime&) const = default;

    /// The PC's local date and time now.
    [[nodiscard]] static LocalDateTime now();
};

/// Where an operation takes the local time from; tests pass a fixed one.
using LocalClock = std::function<LocalDateTime()>;

} // namespace krn
