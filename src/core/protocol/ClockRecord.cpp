/*
 * Packs a local time into the clock record, checks and prints records; the text forms show each
 * byte with %02X, so a packed byte's two nibbles appear as its two decimal digits.
 */
#include "ClockRecord.h"

#include <cstdio>

namespace krn::clockrecord {
namespace {

std::uint8_t digitPair(int value) {
    const std::string digits = [value] {
        std::string text = std::to_string(static_cast<unsigned>(value));
        // Zero-padded to two digits and only the first two kept: 7 gives 07, byte 0x07; 25 gives
        // 0x25.
        return text.size() < 2 ? std::string(2 - text.size(), '0') + text : text;
    }();
    return static_cast<std::uint8_t>(((digits[0] - '0') << 4) | (digits[1] - '0'));
}

std::string formatRecord(const char* format, View record) {
    char line[64];
    std::snprintf(line, sizeof line, format, unsigned{record[0]}, unsigned{record[1]},
                  unsigned{record[2]}, unsigned{record[3]}, unsigned{record[4]});
    return line;
}

} // namespace

Bytes encode(const LocalDateTime& time) {
    return {digitPair(time.day), digitPair(time.month), digitPair(time.year - 2000),
            digitPair(time.hour), digitPair(time.minute)};
}

int decodeByte(std::uint8_t byte) {
    // 0x25 gives 2 * 10 + 5 = 25; a nibble above 9 yields a value no date field has, as 0xFF gives
    // 165.
    return (byte >> 4) * 10 + (byte & 0x0F);
}

bool matches(View record, const LocalDateTime& time) {
    return decodeByte(record[0]) == time.day && decodeByte(record[1]) == time.month &&
           decodeByte(record[2]) == time.year - 2000 && decodeByte(record[3]) == time.hour &&
           decodeByte(record[4]) == time.minute;
}

std::string timeText(View record) {
    return formatRecord("%02X-%02X-20%02X %02X:%02X", record);
}

std::string terminalTimeLine(View record) {
    return " Terminal time: " + timeText(record);
}

std::string isoText(View record) {
    char text[32];
    // Reorders the record, day, month, year on the line, into year, month, day.
    std::snprintf(text, sizeof text, "20%02X-%02X-%02X %02X:%02X", unsigned{record[2]},
                  unsigned{record[1]}, unsigned{record[0]}, unsigned{record[3]},
                  unsigned{record[4]});
    return text;
}

std::string windowsTimeLine(View record) {
    return "\nWindows time: " + timeText(record);
}

} // namespace krn::clockrecord
