#pragma once

#include "ProtocolTimings.h"
#include "TransferBuffer.h"
#include "serial/Port.h"
#include "settings/ConfigFields.h"

namespace krn {

/// How an image read ended. When `ok`, `fields` holds the decoded settings (the empty settings
/// when the image checksum did not match, which is no failure of the exchange).
struct ImageReadResult {
    bool ok = false;
    bool checksumMatched = false;
    ConfigFields fields;
};

/// Reads the configuration image (marker 0xCC) and decodes it.
[[nodiscard]] ImageReadResult readImage(Port& port, TransferBuffer& buffer,
                                        const ProtocolTimings& timings);

/// Encodes and writes the settings (marker 0xCB); true when echo, sum and trailer are right.
[[nodiscard]] bool writeImage(Port& port, TransferBuffer& buffer, const ProtocolTimings& timings,
                              const ConfigFields& fields);

} // namespace krn
