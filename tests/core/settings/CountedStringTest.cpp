#include "settings/CountedString.h"

#include "LargestAllocation.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krn {
namespace {

using namespace std::string_literals;

std::string written(std::string_view text) {
    std::ostringstream out;
    CountedString::write(out, text);
    return out.str();
}

std::optional<std::string> readFrom(const std::string& bytes) {
    std::istringstream in(bytes);
    return CountedString::read(in);
}

TEST(CountedString, WriterPicksTheShortestPrefix) {
    const std::pair<std::size_t, std::string> cases[] = {
        {0, "\x00"s},
        {1, "\x01"s},
        {254, "\xFE"s},
        {255, "\xFF\xFF\x00"s},
        {256, "\xFF\x00\x01"s},
        {65533, "\xFF\xFD\xFF"s},
        {65534, "\xFF\xFF\xFF\xFE\xFF\x00\x00"s},
        {65535, "\xFF\xFF\xFF\xFF\xFF\x00\x00"s},
        {70000, "\xFF\xFF\xFF\x70\x11\x01\x00"s},
    };
    for (const auto& [length, prefix] : cases) {
        const std::string text(length, 'a');
        const std::string bytes = written(text);
        EXPECT_EQ(bytes, prefix + text) << length;
        EXPECT_EQ(readFrom(bytes), text) << length;
    }
}

TEST(CountedString, ReaderTakesEveryPrefixForm) {
    const std::pair<std::string, std::string> cases[] = {
        {"\x05hello"s, "hello"},
        {"\xFF\x05\x00hello"s, "hello"},                 // 16-bit prefix for a short text
        {"\xFF\x00\x00"s, ""},                           // and for an empty one
        {"\xFF\xFF\xFF\x05\x00\x00\x00hello"s, "hello"}, // 32-bit prefix for a short text
        {"\xFF\xFE\xFF\x02h\x00i\x00"s, "hi"},           // wide, one-byte inner prefix
        {"\xFF\xFE\xFF\xFF\x02\x00h\x00i\x00"s, "hi"},   // wide, 16-bit inner prefix
        {"\xFF\xFE\xFF\xFF\xFF\xFF\x02\x00\x00\x00h\x00i\x00"s, "hi"}, // wide, 32-bit
        {"\xFF\xFE\xFF\x00"s, ""},
        {"\x03"
         "abcTRAILING"s,
         "abc"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(readFrom(bytes), text);
    }
}

TEST(CountedString, WideTextsBecomeLatin1) {
    const std::pair<std::string, std::string> cases[] = {
        {"A\x00\xE9\x00\xFF\x00"s, "A\xE9\xFF"}, // the whole of Latin-1 passes
        {"\xAC\x20x\x00"s, "?x"},                // a euro sign is outside it
        {"\x3D\xD8\x00\xDEx\x00"s, "?x"},        // a surrogate pair is one character
        {"\x3D\xD8x\x00"s, "?x"},                // a lone high surrogate
        {"\x00\xDCx\x00"s, "?x"},                // a lone low surrogate
        {"x\x00\x3D\xD8"s, "x?"},                // a high surrogate at the very end
        {"\x00\x00x\x00"s, "\x00x"s},            // a zero unit stays a byte
    };
    for (const auto& [units, text] : cases) {
        const std::string bytes = "\xFF\xFE\xFF"s + static_cast<char>(units.size() / 2) + units;
        EXPECT_EQ(readFrom(bytes), text);
    }
}

TEST(CountedString, RefusesTruncatedAndMalformedInput) {
    const std::string cases[] = {
        ""s,
        "\x05hell"s,
        "\xFF"s,
        "\xFF\x05"s,
        "\xFF\x05\x00hell"s,
        "\xFF\xFF\xFF\x05\x00\x00"s,
        "\xFF\xFE\xFF"s,
        "\xFF\xFE\xFF\x02h\x00i"s,               // half a unit
        "\xFF\xFE\xFF\xFF\xFE\xFF\x01\x00\x00"s, // a wide marker inside a wide prefix
    };
    for (const auto& bytes : cases) {
        EXPECT_EQ(readFrom(bytes), std::nullopt) << testing::PrintToString(bytes);
    }
}

/// A stream that cannot seek, so the reader cannot measure what is left.
class UnmeasurableBuffer : public std::stringbuf {
public:
    using std::stringbuf::stringbuf;

protected:
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
        return pos_type(off_type(-1));
    }
};

TEST(CountedString, HostileLengthsTakeNoMemory) {
    const std::string cases[] = {
        "\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
        "abc"s, // 4 GiB - 1
        "\xFF\xFF\xFF\x00\x00\x00\x80"
        "abc"s, // 2 GiB
        "\xFF\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
        "ab"s,                                   // 8 GiB of wide text
        "\xFF\xFD\xFF"s + std::string(100, 'x'), // 64 KiB
    };
    for (const auto& bytes : cases) {
        {
            const test::LargestAllocation probe;
            EXPECT_EQ(readFrom(bytes), std::nullopt);
            EXPECT_LT(probe.bytes(), 4096u);
        }
        {
            UnmeasurableBuffer buffer(bytes);
            std::istream in(&buffer);
            const test::LargestAllocation probe;
            EXPECT_EQ(CountedString::read(in), std::nullopt);
            EXPECT_LE(probe.bytes(), 0x20000u); // no more than one chunk beyond the input
        }
    }
}

TEST(CountedString, UnmeasurableStreamsStillReadLongTexts) {
    const std::string text(200000, 'q');
    UnmeasurableBuffer buffer(written(text) + "tail");
    std::istream in(&buffer);
    EXPECT_EQ(CountedString::read(in), text);
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "tail");
}

} // namespace
} // namespace krn
