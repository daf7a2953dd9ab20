/*
 * Sends a command's marker as a run of its code byte, and checks an echo by summing the bytes
 * received.
 */
#include "Marker.h"

#include "ConfigImage.h"

#include <algorithm>

namespace krn {

void sendMarker(Port& port, std::span<std::uint8_t> scratch, CommandCode code, std::size_t length) {
    const auto marker = scratch.first(length);
    std::ranges::fill(marker, codeByte(code));
    port.write(marker);
}

bool readEcho(Port& port, std::span<std::uint8_t> scratch, CommandCode code) {
    const auto echo = scratch.first(kMarkerLength);
    const std::size_t received = port.read(echo);
    // A short read fails, whatever its bytes sum to.
    return received == kMarkerLength && image::byteSum(echo) == echoSum(code);
}

} // namespace krn
