#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace krn {

/// The nine line speeds, in bit/s, by speed index; 28800 stands before 19200.
inline constexpr std::array<std::int32_t, 9> kSpeedTable{2400,  4800,  9600,  14400, 28800,
                                                         19200, 38400, 57600, 115200};
inline constexpr std::int32_t kDefaultSpeedIndex = 6;

/// The rate at a speed index; nothing for an index outside 0..8.
[[nodiscard]] constexpr std::optional<std::int32_t> baudRate(std::int32_t speedIndex) {
    if (speedIndex < 0 || speedIndex >= static_cast<std::int32_t>(kSpeedTable.size())) {
        return std::nullopt;
    }
    return kSpeedTable[static_cast<std::size_t>(speedIndex)];
}

/// The speed index of a rate; nothing for a rate outside the table.
[[nodiscard]] constexpr std::optional<std::int32_t> speedIndexOf(std::int32_t rate) {
    for (std::size_t i = 0; i < kSpeedTable.size(); ++i) {
        if (kSpeedTable[i] == rate) {
            return static_cast<std::int32_t>(i);
        }
    }
    return std::nullopt;
}

} // namespace krn
