/*
 * Keeps the emulated device's clock as a calendar time plus the steady-clock moment it was set.
 * The time read therefore runs on with the PC's monotonic clock, and no time zone or wall-clock
 * change moves it. set() takes the packed record, record() packs the current time, and parse()
 * reads a start time from text.
 */
#include "DeviceClock.h"

#include <cstdio>
#include <string>

namespace krn::sim {

namespace {

// Reads the local wall-clock fields and turns them into seconds as if they were UTC, so that
// gmtime_r in record() gives back the same local fields.
std::time_t localNowAsCalendar() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return timegm(&local);
}

} // namespace

DeviceClock::DeviceClock()
    : DeviceClock(localNowAsCalendar()) {}

DeviceClock::DeviceClock(std::time_t start)
    : m_base(start) {}

DeviceClock::Record DeviceClock::record() const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - m_setAt);
    // Whole seconds elapsed since the last set are added to the base: set at 10:00 and read 90 s
    // later, the record shows 10:01.
    const std::time_t now = m_base + static_cast<std::time_t>(elapsed.count());
    std::tm t{};
    gmtime_r(&now, &t);
    return clockrecord::encode(
        LocalDateTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec});
}

void DeviceClock::set(clockrecord::View record) {
    std::tm t{};
    t.tm_mday = clockrecord::decodeByte(record[0]);
    t.tm_mon = clockrecord::decodeByte(record[1]) - 1;
    // The record's year counts from 2000: a byte decoding to 5 gives tm_year 105, that is 2005.
    t.tm_year = clockrecord::decodeByte(record[2]) + 2000 - 1900;
    t.tm_hour = clockrecord::decodeByte(record[3]);
    t.tm_min = clockrecord::decodeByte(record[4]);
    // Seconds are zero, since the record carries minutes only; the clock runs on from the start of
    // that minute, counted from now.
    m_base = timegm(&t);
    m_setAt = std::chrono::steady_clock::now();
}

std::optional<std::time_t> DeviceClock::parse(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    char tail = 0;
    const std::string copy(text);
    // Exactly five fields must match. Any character after the minute fills the trailing %c, which
    // makes the count 6 and refuses the text.
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d%c", &year, &month, &day, &hour, &minute,
                    &tail) != 5 ||
        year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || hour < 0 || minute < 0) {
        return std::nullopt;
    }
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    const std::time_t start = timegm(&t);
    // timegm carries a day beyond the month's end into the next month: "2005-02-30" would
    // start the clock on 2 March instead of being refused.
    if (t.tm_mday != day || t.tm_mon != month - 1) {
        return std::nullopt;
    }
    return start;
}

} // namespace krn::sim
