#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace krn::sim {

/// Where the block check lies in the memory block: the low 16 bits of the sum of every byte
/// before it, most significant byte first.
inline constexpr std::size_t kBlockCheckOffset = 0xDF00;

/// The device's memory block as a dump sends it: fixed, firmware-like content and a correct
/// block check.
[[nodiscard]] std::vector<std::uint8_t> makeDumpBlock();

/// Writes the correct block check into `block`.
void setBlockCheck(std::span<std::uint8_t> block);

} // namespace krn::sim
