#pragma once

#include "ConfigImage.h"
#include "ProtocolTimings.h"
#include "TransferBuffer.h"
#include "serial/Port.h"
#include "settings/ConfigFields.h"

namespace krn {

/// How an image read ended. When `ok`, `contents` says what the image held and `fields` the
/// decoded settings (the empty settings when the image checksum did not match, which is no
/// failure of the exchange; whoever shows or saves them decides whether to take them).
struct ImageReadResult {
    bool ok = false;
    bool checksumMatched = false; // contents == Settings
    image::Contents contents = image::Contents::Settings;
    ConfigFields fields;
};

/// Reads the configuration image (marker 0xCC) and decodes it.
[[nodiscard]] ImageReadResult readImage(Port& port, TransferBuffer& buffer,
                                        const ProtocolTimings& timings);

/// Encodes and writes the settings (marker 0xCB); true when echo, sum and trailer are right.
[[nodiscard]] bool writeImage(Port& port, TransferBuffer& buffer, const ProtocolTimings& timings,
                              const ConfigFields& fields);

} // namespace krn
