/*
 * Checks the codec for the device's settings image. Thirteen text fields each take a 64-byte slot
 * from offset 64, the speed index sits at offset 896, and bytes 0..3 hold a big-endian sum of the
 * payload. Helpers build images by hand (withSlot, then seal) or read text back (textAt), so the
 * tests do not depend on the codec's own layout. The tests cover round trips, cutting of long
 * text, cleaning of slot bytes, and how a bad checksum or erased memory is told apart from real
 * settings.
 */
#include "protocol/ConfigImage.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace krn {
namespace {

using image::Image;
using image::kImageSize;

// The index byte comes right after the last slot: 832 + 64 = 896.
constexpr std::size_t kIndexOffset = 896;

/// Where each field lives in the image, written out independently of the codec's own table.
const std::pair<Field, std::size_t> kSlots[] = {
    {Field::PdpContext, 64},   {Field::ApnPassword, 128}, {Field::ApnServer, 192},
    {Field::ApnUserId, 256},   {Field::FtpServer, 320},   {Field::FtpUserName, 384},
    {Field::FtpPassword, 448}, {Field::FtpGetPath, 512},  {Field::FtpPutPath, 576},
    {Field::FtpType, 640},     {Field::SimPin, 704},      {Field::IspUserId, 768},
    {Field::IspPassword, 832}};

/// Fills in offsets 0..3 so that the image passes the checksum.
Image& seal(Image& img) {
    // Only bytes from the payload offset are summed, so header bytes 4..63 do not count, as
    // UnusedHeaderBytesDoNotMatter shows.
    const std::uint32_t sum = image::byteSum(std::span(img).subspan(image::kPayloadOffset));
    // Most significant byte first: a sum of 0x00019322 is stored as 00 01 93 22.
    img[0] = static_cast<std::uint8_t>(sum >> 24);
    img[1] = static_cast<std::uint8_t>(sum >> 16);
    img[2] = static_cast<std::uint8_t>(sum >> 8);
    img[3] = static_cast<std::uint8_t>(sum);
    return img;
}

Image withSlot(std::size_t offset, const std::string& bytes) {
    Image img{};
    // The image starts all zero, so the slot text ends at the first byte after the copied ones
    // unless the copy fills the slot.
    std::copy(bytes.begin(), bytes.end(), img.begin() + static_cast<std::ptrdiff_t>(offset));
    return seal(img);
}

std::string textAt(const Image& img, std::size_t offset) {
    // The text runs up to the first zero byte, so it may cross a slot's end when the slot holds no
    // zero.
    return reinterpret_cast<const char*>(img.data() + offset);
}

/// Distinct texts per field: each field gets a different run of printable characters.
ConfigFields distinctFields(std::size_t length, int index) {
    ConfigFields fields;
    for (int f = 0; f < kTextFieldCount; ++f) {
        std::string& text = fields.text(static_cast<Field>(f));
        for (std::size_t i = 0; i < length; ++i) {
            // Field 1 starts at 32 + 7 = 39, so no two fields share the same text; the range
            // includes 127.
            text += static_cast<char>(32 + (f * 7 + i) % 96); // 32..127
        }
    }
    fields.FiscalMemoryType = index;
    return fields;
}

TEST(ConfigImage, EncodePlacesEveryFieldInItsSlot) {
    const ConfigFields fields = distinctFields(20, 3);
    const Image img = image::encodeImage(fields);
    for (const auto& [field, offset] : kSlots) {
        EXPECT_EQ(textAt(img, offset), fields.text(field)) << fieldName(field);
    }
    EXPECT_EQ(img[kIndexOffset], 3);
    // Header bytes 4..63 are left zero by the encoder.
    for (std::size_t i = 4; i < 64; ++i) {
        EXPECT_EQ(img[i], 0) << i;
    }
}

TEST(ConfigImage, ChecksumIsStoredMostSignificantByteFirst) {
    // With every text empty, the payload sum is the index byte alone, so the checksum is 00 00 00
    // 08.
    const Image img = image::encodeImage(distinctFields(0, 8));
    EXPECT_EQ(img[0] | img[1] | img[2], 0);
    EXPECT_EQ(img[3], 8);
    ConfigFields full;
    for (auto& text : full.texts) {
        text.assign(63, '~');
    }
    full.FiscalMemoryType = 8; // 13 * 63 * 0x7E + 8 = 103202 = 0x00019322
    const Image fullImg = image::encodeImage(full);
    EXPECT_EQ((std::array<int, 4>{fullImg[0], fullImg[1], fullImg[2], fullImg[3]}),
              (std::array<int, 4>{0x00, 0x01, 0x93, 0x22}));
    EXPECT_TRUE(image::checksumMatches(fullImg));
}

TEST(ConfigImage, RoundTripsEveryLengthAndIndex) {
    // 63 is the longest text kept, since the encoder cuts a text to leave a zero byte at the
    // slot's end.
    for (std::size_t length = 0; length <= 63; ++length) {
        for (int index = 0; index <= 8; ++index) {
            const ConfigFields fields = distinctFields(length, index);
            ASSERT_EQ(image::decode(image::encodeImage(fields)), fields)
                << "length " << length << " index " << index;
        }
    }
}

TEST(ConfigImage, RoundTripsEveryPrintableCharacterInEveryPosition) {
    // Each start shifts the run by one, so every printable character lands in every position of
    // every slot over the loop.
    for (int start = 32; start <= 127; ++start) {
        ConfigFields fields;
        for (int f = 0; f < kTextFieldCount; ++f) {
            for (int i = 0; i < 63; ++i) {
                fields.texts[static_cast<std::size_t>(f)] +=
                    static_cast<char>(32 + (start - 32 + i + f) % 96);
            }
        }
        ASSERT_EQ(image::decode(image::encodeImage(fields)), fields) << start;
    }
}

TEST(ConfigImage, EncodeCutsLongTextsAndKeepsTheNextSlot) {
    ConfigFields fields = ConfigFields::defaults();
    // 70 characters are cut to 63, the zero byte takes position 127, and ApnPassword at 128 keeps
    // its default text.
    fields.text(Field::PdpContext) = std::string(70, 'p');
    const Image img = image::encodeImage(fields);
    EXPECT_EQ(textAt(img, 64), std::string(63, 'p'));
    EXPECT_EQ(img[64 + 63], 0);
    EXPECT_EQ(textAt(img, 128), "vmlt");
    EXPECT_EQ(image::decode(img).text(Field::PdpContext), std::string(63, 'p'));
}

TEST(ConfigImage, IndexIsItsLowByte) {
    // Only the low byte is stored: -1 becomes 255 and 264 becomes 8. Decoding keeps 0..8 and turns
    // any other byte into 0.
    const std::pair<int, std::pair<int, int>> cases[] = {// index -> stored byte, decoded index
                                                         {-1, {255, 0}}, {0, {0, 0}}, {7, {7, 7}},
                                                         {8, {8, 8}},    {9, {9, 0}}, {256, {0, 0}},
                                                         {264, {8, 8}}};
    for (const auto& [index, expected] : cases) {
        ConfigFields fields;
        fields.FiscalMemoryType = index;
        const Image img = image::encodeImage(fields);
        EXPECT_EQ(img[kIndexOffset], expected.first) << index;
        EXPECT_EQ(image::decode(img).FiscalMemoryType, expected.second) << index;
    }
}

TEST(ConfigImage, DecodeCleansEachSlot) {
    // In these cases a slot's text ends at a control byte other than 0x10 and 0x13, or at a byte
    // of 0x80 and above; 0x7F is kept.
    const std::pair<std::string, std::string> cases[] = {
        // slot bytes -> text
        {"ab\x09"
         "cd",
         "ab"},
        {"a\x10"
         "b\x13"
         "c\x7F"
         "d",
         "a\x10"
         "b\x13"
         "c\x7F"
         "d"},
        {"ab\x80"
         "cd",
         "ab"},
        {"\x1F"
         "abc",
         ""},
        {"ab\xFF"
         "cd",
         "ab"},
        {" ~", " ~"},
        {std::string(63, 'x') + "\x01", std::string(63, 'x')},
    };
    for (const auto& [bytes, text] : cases) {
        // Slot 704 is SimPin; withSlot seals the image so the checksum passes and the cleaning is
        // what is checked.
        EXPECT_EQ(image::decode(withSlot(704, bytes)).text(Field::SimPin), text) << bytes;
    }
}

TEST(ConfigImage, FullSlotEndsAtTheSlotsEnd) {
    Image img{};
    // With no zero byte in the slot, decoding stops at the slot's end and keeps all 64 bytes.
    std::fill_n(img.begin() + 64, 64, 'a');  // PdpContext, no zero byte
    std::fill_n(img.begin() + 128, 10, 'b'); // ApnPassword right behind it
    seal(img);
    const ConfigFields fields = image::decode(img);
    EXPECT_EQ(fields.text(Field::PdpContext), std::string(64, 'a'));
    EXPECT_EQ(fields.text(Field::ApnPassword), std::string(10, 'b'));

    // The last slot is followed by the index byte, which must not leak into its text.
    Image last{};
    std::fill_n(last.begin() + 832, 64, 'z');
    last[kIndexOffset] = 'A';
    last[kIndexOffset + 1] = 'B';
    EXPECT_EQ(image::decode(seal(last)).text(Field::IspPassword), std::string(64, 'z'));
}

TEST(ConfigImage, BadChecksumGivesEmptySettings) {
    Image erased;
    // All-0xFF memory fails the checksum and decodes to empty settings, not to
    // ConfigFields::defaults().
    erased.fill(0xFF);
    EXPECT_FALSE(image::checksumMatches(erased));
    EXPECT_EQ(image::decode(erased), ConfigFields{});

    Image img = image::encodeImage(ConfigFields::defaults());
    img[3] ^= 1;
    EXPECT_EQ(image::decode(img), ConfigFields{});
    img[3] ^= 1;
    img[kImageSize - 1] = 1; // a byte outside every slot still counts
    EXPECT_EQ(image::decode(img), ConfigFields{});
}

TEST(ConfigImage, ContentsTellSettingsFromABadChecksumAndFromErasedMemory) {
    Image img = image::encodeImage(ConfigFields::defaults());
    EXPECT_EQ(image::contents(img), image::Contents::Settings);
    EXPECT_TRUE(image::contentsProblem(image::Contents::Settings).empty());
    img[kImageSize - 1] ^= 1;
    EXPECT_EQ(image::contents(img), image::Contents::BadChecksum);
    img.fill(0xFF);
    EXPECT_EQ(image::contents(img), image::Contents::Erased);
    // A single byte that is not 0xFF is enough to count the memory as written.
    img[100] = 0xFE; // one written byte: no longer erased, and still no settings
    EXPECT_EQ(image::contents(img), image::Contents::BadChecksum);
    EXPECT_EQ(image::contentsProblem(image::Contents::Erased), "the device holds no settings");
}

TEST(ConfigImage, UnusedHeaderBytesDoNotMatter) {
    Image img = image::encodeImage(ConfigFields::defaults());
    std::fill(img.begin() + 4, img.begin() + 64, std::uint8_t{0xA5});
    EXPECT_TRUE(image::checksumMatches(img));
    EXPECT_EQ(image::decode(img), ConfigFields::defaults());
}

TEST(ConfigImage, EncodePayloadOverwritesAndReturnsItsSum) {
    image::Payload payload;
    // Filling with 0xEE first shows that encodePayload writes every byte of the payload.
    payload.fill(0xEE);
    const ConfigFields fields = ConfigFields::defaults();
    const std::uint32_t sum = image::encodePayload(fields, payload);
    EXPECT_EQ(sum, image::byteSum(payload));
    const Image img = image::encodeImage(fields);
    // The payload matches the image from offset 64 onward.
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), img.begin() + 64));
}

} // namespace
} // namespace krn
