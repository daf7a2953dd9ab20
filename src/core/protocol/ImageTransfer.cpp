#include "ImageTransfer.h"

#include "BlockReceiver.h"
#include "ByteOrder.h"
#include "ConfigImage.h"
#include "Marker.h"

#include <algorithm>
#include <array>

namespace krn {

ImageReadResult readImage(Port& port, TransferBuffer& buffer, const ProtocolTimings& timings) {
    sendMarker(port, buffer.bytes(), CommandCode::ImageRead);
    port.setReadTimeout(timings.echo);
    if (!readEcho(port, buffer.bytes(), CommandCode::ImageRead)) {
        return {};
    }
    const auto received = buffer.bytes().first<image::kImageSize>();
    const std::size_t position = receiveBlock(port, received, timings);
    // The trailer lands behind the image: at the front it would overwrite the image checksum.
    const auto trailer = buffer.bytes().subspan(image::kImageSize);
    if (!readEcho(port, trailer, CommandCode::ImageRead) || position != image::kImageSize) {
        return {};
    }
    return ImageReadResult{true, image::checksumMatches(received), image::decode(received)};
}

bool writeImage(Port& port, TransferBuffer& buffer, const ProtocolTimings& timings,
                const ConfigFields& fields) {
    // Marker and echo stay apart from the buffer, which holds the payload from its first byte.
    std::array<std::uint8_t, kMarkerLength> marker{};
    std::ranges::fill(buffer.bytes(), std::uint8_t{0});
    const auto payload = buffer.bytes().first<image::kPayloadSize>();
    const std::uint32_t payloadSum = image::encodePayload(fields, payload);

    sendMarker(port, marker, CommandCode::ImageWrite);
    port.setReadTimeout(timings.echo);
    if (!readEcho(port, marker, CommandCode::ImageWrite)) {
        return false;
    }
    port.write(payload);
    std::array<std::uint8_t, 4> deviceSum{};
    if (port.read(deviceSum) != deviceSum.size()) {
        return false;
    }
    return readEcho(port, marker, CommandCode::ImageWrite) && bigEndian32(deviceSum) == payloadSum;
}

} // namespace krn
