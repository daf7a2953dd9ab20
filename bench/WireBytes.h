#pragma once

#include <cstddef>

namespace krn::bench {

// Bytes on the line, host and device one after the other, of each exchange: marker, echo,
// what the exchange carries, trailer.
inline constexpr std::size_t kHandshakeBytes = (16 + 16) + 3 * (16 + 16 + 5 + 16);
inline constexpr std::size_t kReadBytes = 16 + 16 + 16384 + 16;
inline constexpr std::size_t kWriteBytes = 16 + 16 + 16320 + 4 + 16;
inline constexpr std::size_t kDumpBytes = 16 + 16 + 57344 + 4;
inline constexpr std::size_t kReleaseBytes = 64;

} // namespace krn::bench
