#pragma once

#include <cstdint>
#include <span>

namespace krn {

/// A 32-bit number the device sent most significant byte first.
[[nodiscard]] constexpr std::uint32_t bigEndian32(std::span<const std::uint8_t, 4> bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

} // namespace krn
