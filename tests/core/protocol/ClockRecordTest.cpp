/*
 * Checks the five-byte clock record: encoding a date and time, comparing a record with a time,
 * decoding a byte, and the text lines shown to the user. Each value is written by its first two
 * decimal digits as the two nibbles of a byte: 2005-03-07 14:05 becomes 07 03 05 14 05, with day
 * first and no seconds. For 2100 the year value is 100, so its first two digits give 0x10.
 */
#include "protocol/ClockRecord.h"

#include <gtest/gtest.h>

namespace krn {
namespace {

struct EncodeCase {
    LocalDateTime time;
    clockrecord::Bytes bytes;
};

TEST(ClockRecord, EncodesEachValueByItsFirstTwoDecimalDigits) {
    const EncodeCase cases[] = {
        {{2005, 3, 7, 14, 5, 59}, {0x07, 0x03, 0x05, 0x14, 0x05}},
        {{2000, 1, 1, 0, 0, 0}, {0x01, 0x01, 0x00, 0x00, 0x00}},
        {{2099, 12, 31, 23, 59, 0}, {0x31, 0x12, 0x99, 0x23, 0x59}},
        // Outside 2000..2099 the year byte follows the digit rule and means nothing.
        {{2100, 6, 15, 9, 30, 0}, {0x15, 0x06, 0x10, 0x09, 0x30}},
        {{2123, 6, 15, 9, 30, 0}, {0x15, 0x06, 0x12, 0x09, 0x30}},
        {{1999, 6, 15, 9, 30, 0}, {0x15, 0x06, 0x42, 0x09, 0x30}},
    };
    for (const EncodeCase& c : cases) {
        EXPECT_EQ(clockrecord::encode(c.time), c.bytes) << c.time.year << "-" << c.time.month;
    }
}

TEST(ClockRecord, MatchesComparesEveryFieldButTheSeconds) {
    const LocalDateTime written{2005, 3, 7, 14, 5, 30};
    const clockrecord::Bytes same = clockrecord::encode(written);
    EXPECT_TRUE(clockrecord::matches(same, written));
    EXPECT_TRUE(clockrecord::matches(same, {2005, 3, 7, 14, 5, 0}));
    // Raising any one of the bytes, from first to last, breaks the match; only the seconds are
    // left out of the record.
    for (std::size_t i = 0; i < clockrecord::kSize; ++i) {
        clockrecord::Bytes other = same;
        other[i] = static_cast<std::uint8_t>(other[i] + 1);
        EXPECT_FALSE(clockrecord::matches(other, written)) << "byte " << i;
    }
    EXPECT_EQ(clockrecord::decodeByte(0x45), 45);
    // The high nibble counts tens and the low nibble units: 0x1A gives 1 * 10 + 10 = 20.
    EXPECT_EQ(clockrecord::decodeByte(0x1A), 20); // not decimal, yet read by the same rule
}

TEST(ClockRecord, LinesShowTheBytesAsTheDeviceSentThem) {
    const clockrecord::Bytes terminal{0x06, 0x03, 0x05, 0x09, 0x15};
    EXPECT_EQ(clockrecord::terminalTimeLine(terminal), " Terminal time: 06-03-2005 09:15");
    const clockrecord::Bytes garbage{0xFF, 0x0A, 0xA0, 0x00, 0x99};
    // Text lines print each byte as two hex digits as it was received and put "20" before the year
    // byte, so 0xA0 shows as "20A0".
    EXPECT_EQ(clockrecord::windowsTimeLine(garbage), "\nWindows time: FF-0A-20A0 00:99");
    EXPECT_EQ(clockrecord::isoText(terminal), "2005-03-06 09:15");
    EXPECT_EQ(clockrecord::isoText(garbage), "20A0-0A-FF 00:99");
}

} // namespace
} // namespace krn
