/*
 * Encodes and decodes the length-prefixed byte strings of a settings file. write picks the
 * shortest prefix for a length and emits the raw bytes. read parses any prefix form through
 * readPrefix, checks the length against what the stream still holds through remainingInput, and
 * reads the payload in chunks through readBytes. A wide payload of UTF-16LE units is narrowed to
 * Latin-1 bytes before it is returned.
 */
#include "CountedString.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <istream>
#include <ostream>

namespace krn {

namespace {

constexpr std::uint8_t kLongerPrefix = 0xFF;
constexpr std::uint16_t kWideMarker = 0xFFFE;
constexpr std::uint16_t kThirtyTwoBitMarker = 0xFFFF;
// 255 cannot be a one-byte length because 0xFF announces a longer prefix, and 0xFFFE and 0xFFFF
// are markers, so 16-bit lengths stop at 0xFFFD; a length of 300 is written FF 2C 01.
constexpr std::size_t kLargestOneByteLength = 0xFE;
constexpr std::size_t kLargestSixteenBitLength = 0xFFFD;
// Bounds each allocation step to 64 KiB when the input size is unknown.
constexpr std::size_t kReadChunk = 0x10000;

template <typename Number>
void writeLittleEndian(std::ostream& out, Number value) {
    std::array<char, sizeof(Number)> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Byte i takes bits 8i to 8i+7, so the uint16_t 0x012C is written 2C 01.
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    out.write(bytes.data(), bytes.size());
}

template <typename Number>
std::optional<Number> readLittleEndian(std::istream& in) {
    std::array<char, sizeof(Number)> bytes{};
    if (!in.read(bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    Number value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The char goes through uint8_t first so a byte such as 0x80 is not sign-extended before
        // it is shifted into place.
        value |= static_cast<Number>(static_cast<Number>(static_cast<std::uint8_t>(bytes[i]))
                                     << (8 * i));
    }
    return value;
}

struct Prefix {
    std::uint32_t length = 0;
    bool wide = false;
};

/// One length prefix; a wide marker is taken only where `wideAllowed`.
std::optional<Prefix> readPrefix(std::istream& in, bool wideAllowed) {
    // A first byte below 0xFF is the whole length; after 0xFF a 16-bit word is either the length,
    // 0xFFFF before a 32-bit length, or 0xFFFE before a wide prefix.
    const auto first = readLittleEndian<std::uint8_t>(in);
    if (!first) {
        return std::nullopt;
    }
    if (*first != kLongerPrefix) {
        return Prefix{*first, false};
    }
    const auto word = readLittleEndian<std::uint16_t>(in);
    if (!word) {
        return std::nullopt;
    }
    if (*word == kThirtyTwoBitMarker) {
        const auto length = readLittleEndian<std::uint32_t>(in);
        return length ? std::optional<Prefix>{Prefix{*length, false}} : std::nullopt;
    }
    if (*word != kWideMarker) {
        return Prefix{*word, false};
    }
    if (!wideAllowed) {
        return std::nullopt;
    }
    // The inner prefix is read with wide markers refused, so FF FE FF FF FE fails; its length
    // counts UTF-16 units, not bytes.
    auto inner = readPrefix(in, false);
    if (inner) {
        inner->wide = true;
    }
    return inner;
}

/// How many bytes the input still holds, when the stream can tell.
std::optional<std::uint64_t> remainingInput(std::istream& in) {
    const auto here = in.tellg();
    // A stream that cannot report or move its position is cleared so later reads still work, and
    // it is treated as unmeasured.
    if (here == std::istream::pos_type(-1) || !in.seekg(0, std::ios::end)) {
        in.clear();
        return std::nullopt;
    }
    const auto end = in.tellg();
    // The position is restored before anything is read, so measuring consumes no input.
    in.seekg(here);
    if (end == std::istream::pos_type(-1) || !in || end < here) {
        in.clear();
        in.seekg(here);
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(end - here);
}

/// Reads exactly `count` bytes. Memory grows with what actually arrives, so a stream that
/// cannot be measured still cannot make a false length cost more than one chunk.
std::optional<std::string> readBytes(std::istream& in, std::uint64_t count) {
    const auto remaining = remainingInput(in);
    // A length beyond the measured remainder fails before any memory is reserved.
    if (remaining && count > *remaining) {
        return std::nullopt;
    }
    std::string bytes;
    if (remaining) {
        bytes.reserve(static_cast<std::size_t>(count));
    }
    while (bytes.size() < count) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - bytes.size(), kReadChunk));
        const std::size_t start = bytes.size();
        bytes.resize(start + chunk);
        // A short read fails the whole string; bytes already read stay consumed from the stream.
        if (!in.read(bytes.data() + start, static_cast<std::streamsize>(chunk))) {
            return std::nullopt;
        }
    }
    return bytes;
}

/// UTF-16LE units to Latin-1 bytes; a surrogate pair is one character, so one "?".
std::string latin1FromUtf16(std::string_view units) {
    std::string text;
    text.reserve(units.size() / 2);
    // An odd trailing byte has no partner unit and is dropped.
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
        const auto unit = static_cast<std::uint16_t>(static_cast<std::uint8_t>(units[i]) |
                                                     static_cast<std::uint8_t>(units[i + 1]) << 8);
        const bool highSurrogate = unit >= 0xD800 && unit <= 0xDBFF;
        // Only the high byte of the following unit is checked: DC to DF means a low surrogate,
        // which is skipped so the pair yields one "?".
        if (highSurrogate && i + 3 < units.size()) {
            const auto next = static_cast<std::uint8_t>(units[i + 3]);
            if (next >= 0xDC && next <= 0xDF) {
                i += 2;
            }
        }
        // Units 0x00 to 0xFF are the same code points in Latin-1; a high surrogate is above 0xFF
        // and so becomes "?".
        text += unit <= 0xFF ? static_cast<char>(unit) : '?';
    }
    return text;
}

} // namespace

void CountedString::write(std::ostream& out, std::string_view text) {
    const std::size_t length = text.size();
    if (length <= kLargestOneByteLength) {
        writeLittleEndian(out, static_cast<std::uint8_t>(length));
    } else if (length <= kLargestSixteenBitLength) {
        writeLittleEndian(out, kLongerPrefix);
        writeLittleEndian(out, static_cast<std::uint16_t>(length));
    } else {
        writeLittleEndian(out, kLongerPrefix);
        writeLittleEndian(out, kThirtyTwoBitMarker);
        writeLittleEndian(out, static_cast<std::uint32_t>(length));
    }
    out.write(text.data(), static_cast<std::streamsize>(length));
}

std::optional<std::string> CountedString::read(std::istream& in) {
    const auto prefix = readPrefix(in, true);
    if (!prefix) {
        return std::nullopt;
    }
    // The product is 64-bit, so a wide length of 0xFFFFFFFF asks for 0x1FFFFFFFE bytes without
    // overflowing.
    const std::uint64_t units = prefix->wide ? 2 : 1;
    auto bytes = readBytes(in, units * prefix->length);
    if (!bytes || !prefix->wide) {
        return bytes;
    }
    return latin1FromUtf16(*bytes);
}

} // namespace krn
