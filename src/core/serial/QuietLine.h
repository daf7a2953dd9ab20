#pragma once

#include "Port.h"
#include "QuietOutcome.h"

#include <chrono>
#include <cstdint>
#include <span>

namespace krn {

/// Reads and throws away what comes until the line has been silent for `silence` (at least the
/// wire time of one byte and a margin, line::readWait()), or until `bound` has passed with bytes
/// still coming, or a cancel or a lost line ends it. `scratch` takes the bytes. The port's
/// watchers are told when the wait begins (with `bound`) and how it ended. Leaves the read
/// time-out at `silence`.
QuietOutcome waitForQuiet(Port& port, std::span<std::uint8_t> scratch,
                          std::chrono::milliseconds silence, std::chrono::milliseconds bound);

} // namespace krn
