#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace krn::fuzz {

/// The fuzzer's bytes, cut into pieces at every `separator` (which belongs to no piece). An input
/// without the separator is one piece; an empty input is one empty piece.
[[nodiscard]] std::vector<std::span<const std::uint8_t>> split(std::span<const std::uint8_t> input,
                                                               std::string_view separator);

/// The bytes as a string, for the surfaces that take text.
[[nodiscard]] std::string textOf(std::span<const std::uint8_t> bytes);

/// Ends the run so that libFuzzer keeps the input: a property of the code under test was broken.
void check(bool condition);

} // namespace krn::fuzz
