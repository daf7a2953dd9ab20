#pragma once

#include "serial/WireTime.h"

#include <chrono>

namespace krn {

/// Every wait of the device protocol in one value. The programs always use the defaults; tests
/// of a silent device shrink them instead of waiting out the real ones.
struct ProtocolTimings {
    std::chrono::milliseconds openRead{
        line::kOpenReadTimeout};                 // set by the open, used by the handshake
    std::chrono::milliseconds echo{1000};        // echoes, the first block byte, write sum and trailer
    std::chrono::milliseconds nextByte{50};      // each later block byte, read trailer, dump sum
    std::chrono::milliseconds probePause{1000};  // pause after a failed probe attempt
    std::chrono::milliseconds signalRead{30000}; // each read of a signal poll
    int probeAttempts = 10;
};

} // namespace krn
