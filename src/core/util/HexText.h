#pragma once

#include <cstdint>
#include <string>

namespace krn {

/// "0x003E1A2B": a sum or checksum as the device's documents and our traces write it.
[[nodiscard]] std::string hex32(std::uint32_t value);

} // namespace krn
