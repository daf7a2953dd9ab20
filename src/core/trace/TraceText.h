#pragma once

#include "serial/LineObserver.h"
#include "util/HexText.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace krn {

/// The lines of a trace as text: seconds since the trace began (to the microsecond), a label,
/// then what happened. Lines gather until take(), so that one event goes out in one write.
class TraceText {
public:
    using Time = LineObserver::Time;
    /// The width of one line of bytes.
    static constexpr std::size_t kBytesPerLine = 16;

    /// `prefix` begins every line (the port's name, when several ports share one stream).
    TraceText(Time start, std::string prefix);

    void line(Time at, std::string_view label, std::string_view text);
    /// A line of up to kBytesPerLine bytes at `offset` of its run: hex, the printable
    /// characters, and the sum of the run's bytes up to the end of the line.
    void bytes(Time at, std::size_t offset, std::span<const std::uint8_t> bytes,
               std::uint32_t sumAfter);
    /// A comment line, "# text".
    void comment(std::string_view text);

    /// The text gathered since the last take.
    [[nodiscard]] std::string take();

    [[nodiscard]] Time start() const { return m_start; }

private:
    void stamp(Time at, std::string_view label);

    Time m_start;
    std::string m_prefix;
    std::string m_text;
};

/// "0.052 ms", "12.3 ms", "1.426 s": a span as a person reads it, to the microsecond.
[[nodiscard]] std::string spanText(std::chrono::steady_clock::duration span);

} // namespace krn
