#pragma once

#include <cstddef>
#include <cstdint>

namespace krn {

/// The byte that names an operation on the line. A marker is a run of it; the device answers
/// most markers with a run of the same byte (the echo) and some with a closing run (the trailer).
enum class CommandCode : std::uint8_t {
    Probe = 0xFC,      // presence probe at connection
    ClockRead = 0xCE,  // the device sends its clock record
    ClockSet = 0xCD,   // the host sends a clock record
    ImageRead = 0xCC,  // the device sends its configuration image
    ImageWrite = 0xCB, // the host sends the image payload
    Dump = 0xC9,       // the device sends its memory block
    Signal = 0xC1,     // the device sends its indicator report
    Release = 0xCF,    // sent before the port is closed; nothing comes back
};

/// Bytes in a marker, an echo and a trailer.
inline constexpr std::size_t kMarkerLength = 16;
/// Bytes in the release marker.
inline constexpr std::size_t kReleaseLength = 64;

/// The byte value of a code.
[[nodiscard]] constexpr std::uint8_t codeByte(CommandCode code) {
    return static_cast<std::uint8_t>(code);
}

/// The sum that a whole echo or trailer of `code` carries: 16 times the code.
[[nodiscard]] constexpr std::uint32_t echoSum(CommandCode code) {
    return static_cast<std::uint32_t>(kMarkerLength) * codeByte(code);
}

static_assert(echoSum(CommandCode::Probe) == 4032);
static_assert(echoSum(CommandCode::Dump) == 3216);

} // namespace krn
