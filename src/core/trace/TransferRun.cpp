#include "TransferRun.h"

#include <string>

namespace krn {

namespace {

constexpr std::size_t kHeadLines = 2;
constexpr std::size_t kTailLines = 2;
// A block that is left out says how far it has come this often, so that a slow line (or a
// program killed in the middle) still shows the pace of the transfer.
constexpr std::chrono::seconds kSoFarEvery{1};

} // namespace

TransferRun::TransferRun(const LineTransfer& first, bool full)
    : m_direction(first.direction)
    , m_requested(first.requested)
    , m_timeout(first.timeout)
    , m_full(full)
    , m_start(first.start)
    , m_end(first.end)
    , m_lastShown(first.start) {}

bool TransferRun::continuesWith(const LineTransfer& next) const {
    return next.outcome == LineTransfer::End::Complete && next.direction == m_direction &&
           next.requested == m_requested && next.timeout == m_timeout;
}

void TransferRun::add(const LineTransfer& transfer, TraceText& text) {
    ++m_calls;
    m_end = transfer.end;
    // A byte read arrived when its read returned; a byte written left when its write began.
    const TraceText::Time at =
        transfer.direction == LineTransfer::Direction::Received ? transfer.end : transfer.start;
    for (const std::uint8_t byte : transfer.bytes) {
        if (m_line.count == 0) {
            m_line.at = at;
            m_line.offset = m_total;
        }
        m_line.bytes[m_line.count++] = byte;
        m_sum += byte;
        ++m_total;
        if (m_line.count == m_line.bytes.size()) {
            lineDone(text);
        }
    }
}

void TransferRun::lineDone(TraceText& text) {
    m_line.sumAfter = m_sum;
    const std::size_t index = m_linesDone++;
    if (m_full || index < kHeadLines) {
        write(m_line, text);
    } else {
        m_tail.push_back(m_line);
        if (m_tail.size() > kTailLines) {
            ++m_foldedLines;
            m_foldedBytes += m_tail.front().count;
            m_tail.pop_front();
        }
        // Told as of the oldest line still held, so that the times of the lines written never
        // go back: a host that wakes up late takes a second's bytes at once.
        if (m_line.at - m_lastShown >= kSoFarEvery) {
            m_lastShown = m_line.at;
            const Line& oldest = m_tail.front();
            text.line(oldest.at, "", "... " + std::to_string(oldest.offset + oldest.count) +
                                         " bytes so far, sum " + hex32(oldest.sumAfter));
        }
    }
    m_line.count = 0;
}

void TransferRun::write(const Line& line, TraceText& text) const {
    text.bytes(line.at, line.offset, std::span(line.bytes).first(line.count), line.sumAfter);
}

void TransferRun::finish(TraceText& text) {
    if (m_line.count > 0) {
        lineDone(text);
    }
    if (m_foldedLines > 0) {
        text.line(m_tail.front().at, "",
                  "... " + std::to_string(m_foldedBytes) + " bytes in " +
                      std::to_string(m_foldedLines) + " lines left out");
    }
    for (const Line& line : m_tail) {
        write(line, text);
    }
    m_tail.clear();
    if (m_calls > 1) {
        const bool reads = m_direction == LineTransfer::Direction::Received;
        std::string calls = std::to_string(m_calls) + (reads ? " reads" : " writes");
        if (m_requested > 0) {
            calls += " of " + std::to_string(m_requested);
        }
        text.line(m_end, "",
                  "= " + std::to_string(m_total) + " bytes in " + calls + ", " +
                      spanText(m_end - m_start) + ", sum " + hex32(m_sum));
    }
}

} // namespace krn
