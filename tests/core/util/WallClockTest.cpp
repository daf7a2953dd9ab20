#include "util/WallClock.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace krn {
namespace {

/// Sets the C runtime's time zone for the test's lifetime.
class ZoneOverride {
public:
    explicit ZoneOverride(const char* zone) {
        const char* before = std::getenv("TZ");
        m_had = before != nullptr;
        m_before = before ? before : "";
        set(zone);
    }
    ~ZoneOverride() { set(m_had ? m_before.c_str() : nullptr); }
    ZoneOverride(const ZoneOverride&) = delete;
    ZoneOverride& operator=(const ZoneOverride&) = delete;

private:
    static void set(const char* zone) {
#ifdef _WIN32
        _putenv_s("TZ", zone ? zone : "");
        _tzset();
#else
        zone ? setenv("TZ", zone, 1) : unsetenv("TZ");
        tzset();
#endif
    }
    bool m_had = false;
    std::string m_before;
};

// 2026-07-01 10:00:00 UTC.
const auto kSummer = std::chrono::system_clock::from_time_t(1782900000);

// The offset is worked out, never the runtime's zone name (mingw's "%z"), whatever the zone is
// called; a name longer than any buffer changes nothing. POSIX zones count west as positive.
TEST(WallClock, GivesANumericOffsetInEitherStyle) {
    struct Case {
        const char* zone;
        const char* iso;
        const char* trace;
    };
    const Case cases[] = {
        {"UTC0", "2026-07-01T10:00:00+00:00", "2026-07-01 10:00:00 +0000"},
        {"IST-5:30", "2026-07-01T15:30:00+05:30", "2026-07-01 15:30:00 +0530"},
        {"NST3:30", "2026-07-01T06:30:00-03:30", "2026-07-01 06:30:00 -0330"},
#ifndef _WIN32 // the Windows runtime takes three letters of a name in TZ
        {"<WestCentralEuropeanLongNamedStandardTime>-1", "2026-07-01T11:00:00+01:00",
         "2026-07-01 11:00:00 +0100"},
#endif
    };
    for (const Case& c : cases) {
        const ZoneOverride zone(c.zone);
        EXPECT_EQ(wallClockText(kSummer), c.iso) << c.zone;
        EXPECT_EQ(wallClockText(kSummer, WallClockStyle::Trace), c.trace) << c.zone;
    }
}

TEST(WallClock, NowIsIso8601WithItsOffset) {
    const std::regex iso(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{2}:\d{2})");
    EXPECT_TRUE(std::regex_match(wallClockText(std::chrono::system_clock::now()), iso));
}

} // namespace
} // namespace krn
