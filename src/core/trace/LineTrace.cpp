/*
 * Turns serial line events into readable, timestamped trace lines and hands them to a TraceSink.
 * Each public call takes m_mutex, closes any open transfer run with endRun before it writes a line
 * of its own, writes into m_text, and then flushes the collected text to the sink. Consecutive
 * transfers that continue one another share one TransferRun, which prints the first and last lines
 * of a long block unless full mode is on. A read or write that does not complete ends its run, so
 * the next one starts on a fresh line.
 */
#include "LineTrace.h"

#include "util/WallClock.h"

namespace krn {

namespace {

using Clock = std::chrono::steady_clock;

std::string wallClockNow() {
    return wallClockText(std::chrono::system_clock::now(), WallClockStyle::Trace);
}

// Pluralizes by count: (1, "byte") gives "1 byte" and (3, "byte") gives "3 bytes".
std::string count(std::size_t n, std::string_view unit) {
    return std::to_string(n) + " " + std::string(unit) + (n == 1 ? "" : "s");
}

std::string outcomeText(const LineTransfer& transfer) {
    // A request of zero bytes takes whatever is waiting.
    if (transfer.requested == 0 && transfer.outcome == LineTransfer::End::Complete) {
        return {}; // a take of whatever is there: how long it waited is idle time
    }
    const std::string after = " after " + spanText(transfer.end - transfer.start);
    switch (transfer.outcome) {
    case LineTransfer::End::Complete:
        break;
    case LineTransfer::End::Short:
        // A read that ends before its time-out was woken by a purge on another thread.
        return transfer.timeout && transfer.end - transfer.start < *transfer.timeout
                   ? ": ended early" + after
                   : ": timed out" + after;
    case LineTransfer::End::Cancelled:
        return ": cancelled" + after;
    case LineTransfer::End::LineLost:
        return ": the line went away" + after;
    case LineTransfer::End::Refused:
        return ": refused by the line" + after;
    }
    // Complete transfers come here and show only the elapsed time after " in ".
    return " in " + spanText(transfer.end - transfer.start);
}

std::string describe(const LineTransfer& transfer) {
    std::string text;
    // A read that asked for 16 bytes and got 5 shows "5 of 16 bytes"; writes and zero-size
    // requests show only the count.
    if (transfer.direction == LineTransfer::Direction::Received && transfer.requested > 0) {
        text = std::to_string(transfer.bytes.size()) + " of " + count(transfer.requested, "byte");
    } else {
        text = count(transfer.bytes.size(), "byte");
    }
    if (transfer.timeout) {
        // For example " (time-out 500 ms)".
        text += " (time-out " + std::to_string(transfer.timeout->count()) + " ms)";
    }
    return text + outcomeText(transfer);
}

} // namespace

LineTrace::LineTrace(std::unique_ptr<TraceSink> sink, Options options)
    : m_sink(std::move(sink))
    , m_full(options.full)
    , m_text(Clock::now(), std::move(options.prefix)) {
    m_text.comment(options.program + ": a trace of the serial line, " + options.side +
                   " side, begun " + wallClockNow());
    m_text.comment("seconds since then; write: bytes this side sent; read: bytes it took in, "
                   "of how many asked, under which time-out");
    if (!m_full) {
        m_text.comment("long runs of bytes show their first and last lines, with the count and "
                       "the running sum");
    }
    // The header is sent at once, so the trace begins even if no event follows.
    flush();
}

LineTrace::~LineTrace() {
    const std::lock_guard lock(m_mutex);
    // Writes the closing lines of a run still open, so the last transfer is not lost.
    endRun();
    flush();
}

void LineTrace::opened(std::string_view port, std::string_view settings) {
    std::string text(port);
    if (!settings.empty()) {
        text += ": " + std::string(settings);
    }
    event("open", text);
}

void LineTrace::openFailed(std::string_view port, std::string_view reason) {
    event("open", std::string(port) + " failed: " + std::string(reason));
}

void LineTrace::closed() {
    event("close", "");
}

void LineTrace::purged() {
    event("purge", "both queues emptied");
}

void LineTrace::cancelled() {
    event("cancel", "the exchange is given up");
}

void LineTrace::step(std::string_view text) {
    event("step", text);
}

void LineTrace::paused(std::chrono::milliseconds span, bool completed, Time start, Time end) {
    const std::lock_guard lock(m_mutex);
    endRun();
    std::string text = std::to_string(span.count()) + " ms";
    if (!completed) {
        // A pause that did not complete shows how long it actually lasted.
        text += ": cut short after " + spanText(end - start);
    }
    m_text.line(start, "pause", text);
    flush();
}

void LineTrace::transferred(const LineTransfer& transfer) {
    const std::lock_guard lock(m_mutex);
    // The run's own header line is written only when a transfer does not continue the current run.
    if (!m_run || !m_run->continuesWith(transfer)) {
        endRun();
        const bool sent = transfer.direction == LineTransfer::Direction::Sent;
        m_text.line(transfer.start, sent ? "write" : "read", describe(transfer));
        // The new run begins with this transfer; add below records its bytes.
        m_run.emplace(transfer, m_full);
    }
    m_run->add(transfer, m_text);
    // A call that did not get all it asked for closes its run: the next one starts afresh.
    if (transfer.outcome != LineTransfer::End::Complete) {
        endRun();
    }
    flush();
}

bool LineTrace::waitWritten() {
    return m_sink->waitWritten(); // the sink guards itself; holding m_mutex would stop the I/O
}

std::string LineTrace::error() const {
    const std::lock_guard lock(m_mutex);
    return m_sink->error();
}

void LineTrace::event(std::string_view label, std::string_view text) {
    const std::lock_guard lock(m_mutex);
    // A plain event interrupts any run, so the run's summary is printed before the event line.
    endRun();
    m_text.line(Clock::now(), label, text);
    flush();
}

void LineTrace::endRun() {
    if (m_run) {
        m_run->finish(m_text);
        m_run.reset();
    }
}

void LineTrace::flush() {
    // take() empties m_text, so each piece of text reaches the sink only once.
    const std::string text = m_text.take();
    if (!text.empty()) {
        m_sink->write(text);
    }
}

} // namespace krn
