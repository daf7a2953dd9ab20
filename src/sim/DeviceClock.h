#pragma once

#include "protocol/ClockRecord.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string_view>

namespace krn::sim {

/// The device's clock/calendar: it runs on from the last time set, to the minute that the
/// five-byte clock record carries (day, month, year - 2000, hour, minute, packed BCD).
class DeviceClock {
public:
    using Record = clockrecord::Bytes;

    /// A clock that shows the PC's local time.
    DeviceClock();

    /// A clock that starts at `start` (seconds of a calendar time, read as UTC so that no
    /// time zone or daylight saving shifts it).
    explicit DeviceClock(std::time_t start);

    /// The record of the time now.
    [[nodiscard]] Record record() const;

    /// Sets the clock from a record; the clock runs on from its minute.
    void set(clockrecord::View record);

    /// "YYYY-MM-DD HH:MM" as calendar seconds; nothing when it is no such time.
    [[nodiscard]] static std::optional<std::time_t> parse(std::string_view text);

private:
    std::time_t m_base = 0;
    std::chrono::steady_clock::time_point m_setAt = std::chrono::steady_clock::now();
};

} // namespace krn::sim
