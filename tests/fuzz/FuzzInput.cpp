/*
 * Helpers shared by the fuzz targets: cutting the fuzzer's bytes into views at a separator,
 * turning bytes into a string, and aborting the run when a checked property fails.
 */
#include "FuzzInput.h"

#include <algorithm>
#include <cstdlib>

namespace krn::fuzz {

std::vector<std::span<const std::uint8_t>> split(std::span<const std::uint8_t> input,
                                                 std::string_view separator) {
    std::vector<std::span<const std::uint8_t>> pieces;
    auto start = input.begin();
    while (true) {
        const auto found =
            std::search(start, input.end(), separator.begin(), separator.end(),
                        [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
        // Each piece is a view into the input, not a copy, and the piece before the end is pushed
        // even when empty, so a trailing separator gives one more empty piece.
        pieces.emplace_back(start, found);
        if (found == input.end()) {
            return pieces;
        }
        start = found + static_cast<std::ptrdiff_t>(separator.size());
    }
}

std::string textOf(std::span<const std::uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace krn::fuzz
