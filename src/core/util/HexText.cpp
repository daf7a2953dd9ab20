/*
 * Formats a 32-bit value as 0x and eight zero-padded uppercase hex digits.
 */
#include "HexText.h"

#include <cstdio>

namespace krn {

std::string hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

} // namespace krn
