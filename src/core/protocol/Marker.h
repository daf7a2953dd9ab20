#pragma once

#include "CommandCode.h"
#include "serial/Port.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace krn {

/// Fills the first `length` bytes of `scratch` with the code and writes them in one write. The
/// count written is not examined: the device's answer tells whether the marker arrived.
void sendMarker(Port& port, std::span<std::uint8_t> scratch, CommandCode code,
                std::size_t length = kMarkerLength);

/// Reads an echo or a trailer of `code` into `scratch` in one read, under the read time-out in
/// force. Accepted when all 16 bytes arrived and they sum to 16 times the code; the bytes are
/// never compared one by one, so any 16 bytes with that sum pass.
[[nodiscard]] bool readEcho(Port& port, std::span<std::uint8_t> scratch, CommandCode code);

} // namespace krn
