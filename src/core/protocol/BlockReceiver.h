#pragma once

#include "ProtocolTimings.h"
#include "serial/Port.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace krn {

/// Receives a block that the device streams after an echo: position 0 may take `timings.echo`;
/// after it, the device may fall silent for at most `timings.nextByte` between bytes, and each
/// read takes every byte that has arrived (Port::readArrived()). Whether or not position 0
/// came, the receive goes on at position 1 and ends at the first read that yields no byte or
/// when the block is full. Returns the position reached, which the caller compares with the block's
/// size. Leaves the read time-out at `timings.nextByte`.
[[nodiscard]] std::size_t receiveBlock(Port& port, std::span<std::uint8_t> block,
                                       const ProtocolTimings& timings);

} // namespace krn
