#pragma once

#include "settings/ConfigFields.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace krn {

/// The device's 16384-byte configuration image: a 4-byte checksum (most significant byte first)
/// over offsets 64..16383, thirteen 64-byte text slots from offset 64, the fiscal memory type
/// index at offset 896. The write sends only the payload, offsets 64..16383.
namespace image {

inline constexpr std::size_t kImageSize = 16384;
inline constexpr std::size_t kPayloadOffset = 64;
inline constexpr std::size_t kPayloadSize = kImageSize - kPayloadOffset; // 16320

/// The longest text that a slot keeps whole: the slot's last byte stays zero.
inline constexpr std::size_t kMaxTextLength = 63;

/// Whether a byte of a text comes back from the device: printable ASCII, and 16 and 19, which
/// the device uses. A text read back ends before the first byte that does not.
[[nodiscard]] constexpr bool survivesCleaning(std::uint8_t byte) {
    return (byte >= 32 && byte <= 127) || byte == 16 || byte == 19;
}

using Image = std::array<std::uint8_t, kImageSize>;
using Payload = std::array<std::uint8_t, kPayloadSize>;

/// The plain 32-bit sum of the byte values.
[[nodiscard]] std::uint32_t byteSum(std::span<const std::uint8_t> bytes);

/// True when offsets 0..3 hold the sum of offsets 64..16383.
[[nodiscard]] bool checksumMatches(std::span<const std::uint8_t, kImageSize> image);

/// What an image read from the device holds: its settings, or why it holds none.
enum class Contents {
    Settings,    ///< the checksum matches
    BadChecksum, ///< the checksum does not match the bytes it covers
    Erased,      ///< every byte 255: memory that was never written
};

[[nodiscard]] Contents contents(std::span<const std::uint8_t, kImageSize> image);
/// Why an image of these contents holds no settings, for a person; empty for Settings.
[[nodiscard]] std::string_view contentsProblem(Contents contents);

/// The settings an image carries; the empty settings when its checksum does not match.
[[nodiscard]] ConfigFields decode(std::span<const std::uint8_t, kImageSize> image);

/// Encodes the settings into `payload` (overwritten whole) and returns the payload sum.
std::uint32_t encodePayload(const ConfigFields& fields,
                            std::span<std::uint8_t, kPayloadSize> payload);

/// A whole image of the settings: checksum filled in, offsets 4..63 zero.
[[nodiscard]] Image encodeImage(const ConfigFields& fields);

} // namespace image
} // namespace krn
