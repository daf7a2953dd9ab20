/*
 * Reads and builds the configuration image. A read image is first checked against its stored sum:
 * contents() sorts it into settings, erased or bad, and decode() takes the text slots and the
 * index only when the sum matches. Writing runs the other way: encodePayload() lays out slots and
 * index and returns their sum, which encodeImage() stores in bytes 0..3.
 */
#include "ConfigImage.h"

#include "util/Messages.h"

#include <algorithm>
#include <numeric>

namespace krn::image {

namespace {

constexpr std::size_t kSlotSize = kMaxTextLength + 1; // the slot's last byte stays zero
// Right after the thirteenth slot: 64 + 13 * 64 = 896.
constexpr std::size_t kIndexOffset = 896;
constexpr std::uint8_t kHighestIndex = 8;

/// The field each slot carries, in the order of the slots in the image (not settings order).
constexpr std::array<Field, kTextFieldCount> kSlotFields{
    Field::PdpContext,  Field::ApnPassword, Field::ApnServer,  Field::ApnUserId,  Field::FtpServer,
    Field::FtpUserName, Field::FtpPassword, Field::FtpGetPath, Field::FtpPutPath, Field::FtpType,
    Field::SimPin,      Field::IspUserId,   Field::IspPassword};

/// Image offset of slot `slot` (0-based); the payload begins where slot 0 does.
constexpr std::size_t slotOffset(std::size_t slot) {
    // slotOffset(2) is 64 + 2 * 64 = 192.
    return kPayloadOffset + slot * kSlotSize;
}

/// The text of one slot: up to the first byte that the cleaning removes, never past the slot.
std::string slotText(std::span<const std::uint8_t, kSlotSize> slot) {
    // The zero fill after a text ends it; an erased slot of 255 bytes gives an empty text.
    const auto end = std::find_if_not(slot.begin(), slot.end(), survivesCleaning);
    return {slot.begin(), end};
}

std::uint32_t storedChecksum(std::span<const std::uint8_t, kImageSize> image) {
    return std::uint32_t{image[0]} << 24 | std::uint32_t{image[1]} << 16 |
           std::uint32_t{image[2]} << 8 | std::uint32_t{image[3]};
}

} // namespace

std::uint32_t byteSum(std::span<const std::uint8_t> bytes) {
    // Sums in 32 bits: at most 16320 * 255 = 4161600, so the payload sum never wraps.
    return std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0});
}

bool checksumMatches(std::span<const std::uint8_t, kImageSize> image) {
    return storedChecksum(image) == byteSum(image.subspan<kPayloadOffset>());
}

Contents contents(std::span<const std::uint8_t, kImageSize> image) {
    if (checksumMatches(image)) {
        return Contents::Settings;
    }
    // An all-255 image stores 0xFFFFFFFF, above any payload sum, so it never passes as settings.
    return std::ranges::all_of(image, [](std::uint8_t byte) { return byte == 0xFF; })
               ? Contents::Erased
               : Contents::BadChecksum;
}

std::string_view contentsProblem(Contents contents) {
    switch (contents) {
    case Contents::BadChecksum:
        return messages::kImageBadChecksum;
    case Contents::Erased:
        return messages::kImageErased;
    case Contents::Settings:
        break;
    }
    return {};
}

ConfigFields decode(std::span<const std::uint8_t, kImageSize> image) {
    ConfigFields fields;
    if (!checksumMatches(image)) {
        return fields;
    }
    for (std::size_t slot = 0; slot < kSlotFields.size(); ++slot) {
        fields.text(kSlotFields[slot]) =
            slotText(image.subspan(slotOffset(slot)).first<kSlotSize>());
    }
    const std::uint8_t index = image[kIndexOffset];
    // An index above 8 reads as 0; a -1 written as 255 also comes back as 0.
    fields.FiscalMemoryType = index > kHighestIndex ? 0 : index;
    return fields;
}

std::uint32_t encodePayload(const ConfigFields& fields,
                            std::span<std::uint8_t, kPayloadSize> payload) {
    // Zeroing first gives every slot its closing zero and blank slots for empty texts; texts are
    // cut at 63 bytes.
    std::fill(payload.begin(), payload.end(), std::uint8_t{0});
    for (std::size_t slot = 0; slot < kSlotFields.size(); ++slot) {
        const std::string& text = fields.text(kSlotFields[slot]);
        const std::size_t length = std::min(text.size(), kMaxTextLength);
        // Payload index 0 is image offset 64, so slot 1 lands at payload 64.
        std::copy_n(text.begin(), length, payload.begin() + slotOffset(slot) - kPayloadOffset);
    }
    // Two's complement low byte: -1 (no row chosen) becomes 255.
    payload[kIndexOffset - kPayloadOffset] =
        static_cast<std::uint8_t>(static_cast<std::uint32_t>(fields.FiscalMemoryType) & 0xFFu);
    return byteSum(payload);
}

Image encodeImage(const ConfigFields& fields) {
    Image image{};
    const std::uint32_t sum =
        encodePayload(fields, std::span<std::uint8_t, kImageSize>(image).subspan<kPayloadOffset>());
    // Stored most significant byte first, the order storedChecksum reads back.
    image[0] = static_cast<std::uint8_t>(sum >> 24);
    image[1] = static_cast<std::uint8_t>(sum >> 16);
    image[2] = static_cast<std::uint8_t>(sum >> 8);
    image[3] = static_cast<std::uint8_t>(sum);
    return image;
}

} // namespace krn::image
