#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace krn::line {

/// How long a write may make no progress before the line counts as stuck. A line without flow
/// control always takes bytes at its rate, so only a line that has gone astray gets here.
inline constexpr std::chrono::milliseconds kWriteStall{5000};

/// Hands every byte to the non-blocking descriptor `fd`, waiting whenever the driver's queue is
/// full. False when the line refused them, went away or stalled for kWriteStall.
[[nodiscard]] bool writeAll(int fd, std::span<const std::uint8_t> bytes);

} // namespace krn::line
