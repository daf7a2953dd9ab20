#pragma once

#include <chrono>
#include <string>

namespace krn {

/// The local wall-clock time as people and programs read it, with the offset from UTC worked
/// out from the time itself: the C runtime's "%z" gives a zone name on Windows ("W. Europe
/// Standard Time"), which is no offset and can be of any length.
enum class WallClockStyle {
    Iso8601, ///< "2026-12-13T12:58:45+01:00": records, the ledger
    Trace,   ///< "2026-12-13 12:58:45 +0100": the line trace's header
};

[[nodiscard]] std::string wallClockText(std::chrono::system_clock::time_point time,
                                        WallClockStyle style = WallClockStyle::Iso8601);

} // namespace krn
