#pragma once

#include "ProtocolTimings.h"
#include "serial/Port.h"

#include <string>
#include <string_view>

namespace krn {

/// One signal quality poll: the level 0..5 shown to the operator and the raw reply text.
struct SignalReading {
    int level = 0;
    std::string reply;
};

/// Discards what an earlier poll left unread, sets the read time-out to `timings.signalRead`,
/// sends the marker 0xC1, reads and ignores
/// 16 echo bytes, reads up to 20 reply bytes into a buffer of its own and picks the level.
[[nodiscard]] SignalReading pollSignal(Port& port, const ProtocolTimings& timings);

/// The level in a reply: the character 9 places after the first "+CIND:" when it is "0".."5",
/// otherwise 0.
[[nodiscard]] int signalLevel(std::string_view reply);

} // namespace krn
