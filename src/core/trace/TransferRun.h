#pragma once

#include "TraceText.h"
#include "serial/LineObserver.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace krn {

/// Calls that moved bytes one after the other the same way, each all it asked for and of the
/// same size under the same time-out: the 16384 one-byte reads of an image, the slices of a
/// device's answer. Their bytes are shown as one block in lines of 16, each line written as it
/// fills. Folded, a long block shows its first and last lines, a line "so far" each second
/// in between, and what was left out; full, it shows every line.
class TransferRun {
public:
    TransferRun(const LineTransfer& first, bool full);

    /// True when `next` belongs to this run.
    [[nodiscard]] bool continuesWith(const LineTransfer& next) const;
    /// Takes the bytes of a transfer of this run; lines that are due go to `text`.
    void add(const LineTransfer& transfer, TraceText& text);
    /// Writes what is still held, and a summary line when the run had more than one call.
    void finish(TraceText& text);

private:
    struct Line {
        TraceText::Time at;
        std::size_t offset = 0;
        std::array<std::uint8_t, TraceText::kBytesPerLine> bytes{};
        std::size_t count = 0;
        std::uint32_t sumAfter = 0;
    };

    void lineDone(TraceText& text);
    void write(const Line& line, TraceText& text) const;

    // What a transfer must share with the run to join it.
    LineTransfer::Direction m_direction;
    std::size_t m_requested;
    std::optional<std::chrono::milliseconds> m_timeout;
    bool m_full;

    TraceText::Time m_start;
    TraceText::Time m_end;
    std::size_t m_calls = 0;
    std::size_t m_total = 0;
    std::uint32_t m_sum = 0;
    Line m_line; // the line being filled
    std::size_t m_linesDone = 0;
    std::deque<Line> m_tail; // folded: the last lines, written when the run ends
    std::size_t m_foldedLines = 0;
    std::size_t m_foldedBytes = 0;
    TraceText::Time m_lastShown;
};

} // namespace krn
