/*
 * Reads and writes the device's configuration image over the port. readImage sends the ImageRead
 * marker, checks its echo, receives the image into the front of the transfer buffer and then the
 * trailer echo behind it, and decodes the image. writeImage encodes the payload into the zeroed
 * buffer, keeps its marker and echo in a separate array, and compares the 4-byte sum the device
 * answers with the payload's own sum. Both switch the read time-out to timings.echo once the
 * marker is out.
 */
#include "ImageTransfer.h"

#include "BlockReceiver.h"
#include "ByteOrder.h"
#include "ConfigImage.h"
#include "Marker.h"
#include "util/HexText.h"

#include <algorithm>
#include <array>
#include <string>

namespace krn {

namespace {

// Tells the trace what the checksum said, so that a reader need not add up the image.
void noteChecksum(Port& port, std::span<const std::uint8_t, image::kImageSize> received) {
    // The first four bytes hold the stored checksum, big-endian; the sum covers the bytes from
    // kPayloadOffset on.
    const std::uint32_t stored = bigEndian32(received.first<4>());
    const std::uint32_t sum = image::byteSum(received.subspan<image::kPayloadOffset>());
    port.step(stored == sum ? "image checksum " + hex32(stored) + " matches"
                            : "image checksum " + hex32(stored) + " does not match the sum " +
                                  hex32(sum) + " of its bytes");
}

} // namespace

ImageReadResult readImage(Port& port, TransferBuffer& buffer, const ProtocolTimings& timings) {
    port.step("image read: " + std::to_string(image::kImageSize) + " bytes");
    sendMarker(port, buffer.bytes(), CommandCode::ImageRead);
    port.setReadTimeout(timings.echo);
    if (!readEcho(port, buffer.bytes(), CommandCode::ImageRead)) {
        // A default result has ok false.
        return {};
    }
    const auto received = buffer.bytes().first<image::kImageSize>();
    const std::size_t position = receiveBlock(port, received, timings);
    // The trailer lands behind the image: at the front it would overwrite the image checksum.
    const auto trailer = buffer.bytes().subspan(image::kImageSize);
    // The trailer is read even after a short block, so the device's trailer is taken off the line
    // before the failure is returned.
    if (!readEcho(port, trailer, CommandCode::ImageRead) || position != image::kImageSize) {
        return {};
    }
    noteChecksum(port, received);
    // checksumMatched is true only when contents is Settings.
    const image::Contents contents = image::contents(received);
    return ImageReadResult{true, contents == image::Contents::Settings, contents,
                           image::decode(received)};
}

bool writeImage(Port& port, TransferBuffer& buffer, const ProtocolTimings& timings,
                const ConfigFields& fields) {
    // Marker and echo stay apart from the buffer, which holds the payload from its first byte.
    std::array<std::uint8_t, kMarkerLength> marker{};
    std::ranges::fill(buffer.bytes(), std::uint8_t{0});
    const auto payload = buffer.bytes().first<image::kPayloadSize>();
    const std::uint32_t payloadSum = image::encodePayload(fields, payload);

    port.step("image write: " + std::to_string(payload.size()) + " bytes, sum " +
              hex32(payloadSum));
    sendMarker(port, marker, CommandCode::ImageWrite);
    port.setReadTimeout(timings.echo);
    if (!readEcho(port, marker, CommandCode::ImageWrite)) {
        return false;
    }
    port.write(payload);
    std::array<std::uint8_t, 4> deviceSum{};
    // The device answers the payload with its own 4-byte sum; a short read fails without reading
    // the trailer.
    if (port.read(deviceSum) != deviceSum.size()) {
        return false;
    }
    const std::uint32_t received = bigEndian32(deviceSum);
    port.step(received == payloadSum ? "the device's sum matches"
                                     : "the device's sum " + hex32(received) + " differs");
    // The trailer is read even when the sums differ; true needs both the trailer and equal sums.
    return readEcho(port, marker, CommandCode::ImageWrite) && received == payloadSum;
}

} // namespace krn
