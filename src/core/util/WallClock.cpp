#include "WallClock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace krn {

namespace {

/// The local calendar time of `seconds`; both C runtimes have a thread-safe form of their own.
std::tm localTime(std::time_t seconds) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return local;
}

/// How far the local time is ahead of UTC, in minutes: the local calendar fields read as if
/// they were UTC, less the time itself.
long offsetMinutes(const std::tm& local, std::time_t seconds) {
    using namespace std::chrono;
    const sys_days date =
        year_month_day{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                       day{static_cast<unsigned>(local.tm_mday)}};
    const auto asUtc =
        date + hours{local.tm_hour} + minutes{local.tm_min} + std::chrono::seconds{local.tm_sec};
    return static_cast<long>(
        duration_cast<minutes>(asUtc.time_since_epoch() - std::chrono::seconds{seconds}).count());
}

} // namespace

std::string wallClockText(std::chrono::system_clock::time_point time, WallClockStyle style) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    const std::tm local = localTime(seconds);
    const long offset = offsetMinutes(local, seconds);
    const char sign = offset < 0 ? '-' : '+';
    const long magnitude = std::labs(offset);
    const bool iso = style == WallClockStyle::Iso8601;
    char text[64];
    std::snprintf(text, sizeof text,
                  iso ? "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld"
                      : "%04d-%02d-%02d %02d:%02d:%02d %c%02ld%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, sign, magnitude / 60, magnitude % 60);
    return text;
}

} // namespace krn
