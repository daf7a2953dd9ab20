#pragma once

#include "LocalDateTime.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace krn {

/// The device's clock on the line: five packed decimal bytes (tens in the high four bits, units
/// in the low four), day, month, year minus 2000, hour, minute. Seconds are not carried.
namespace clockrecord {

inline constexpr std::size_t kSize = 5;
using Bytes = std::array<std::uint8_t, kSize>;
using View = std::span<const std::uint8_t, kSize>;

/// The record of a local time. Each value is written as an unsigned decimal number of at least
/// two digits and its first two digits fill the byte, so a year outside 2000..2099 gives a byte
/// that means nothing to the device rather than a wrong but plausible date.
[[nodiscard]] Bytes encode(const LocalDateTime& time);

/// The value of one byte: high four bits times ten plus low four bits.
[[nodiscard]] int decodeByte(std::uint8_t byte);

/// True when day, month, year, hour and minute of the record equal those of `time`.
[[nodiscard]] bool matches(View record, const LocalDateTime& time);

/// The line that shows the clock as the device reported it.
[[nodiscard]] std::string terminalTimeLine(View record);
/// The record as "DD-MM-20YY HH:MM", the way the result lines show it.
[[nodiscard]] std::string timeText(View record);

/// The record as year-month-day hour:minute, "2005-03-06 09:15", for records and machines.
/// Like the lines, it shows the bytes' digits as they are, so a record that is no date shows as
/// one that is plainly wrong rather than as a plausible other date.
[[nodiscard]] std::string isoText(View record);

/// The line that shows the clock read back after the set, starting with its line break.
[[nodiscard]] std::string windowsTimeLine(View record);

} // namespace clockrecord
} // namespace krn
