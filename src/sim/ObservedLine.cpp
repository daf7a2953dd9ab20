/*
 * Wraps another device line and reports each non-empty receive and every send attempt to a line
 * observer, as a transfer with its direction, bytes, times and how it ended. Receives are stamped
 * with one instant, taken after the bytes came back; sends are timed from before the call to after
 * it. vanish records a step before passing the drop on.
 */
#include "ObservedLine.h"

namespace krn::sim {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

ObservedLine::ObservedLine(DeviceLine& line, LineObserver& observer)
    : m_line(line)
    , m_observer(observer) {}

std::size_t ObservedLine::receive(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) {
    const std::size_t got = m_line.receive(into, timeout);
    if (got > 0) {
        // The device takes whatever has come, so any byte at all is a whole receive; how long it
        // waited for it is its idle time, not the exchange's.
        const Clock::time_point now = Clock::now();
        m_observer.transferred({LineTransfer::Direction::Received, 0, into.first(got), std::nullopt,
                                now, now, LineTransfer::End::Complete});
    }
    return got;
}

bool ObservedLine::send(std::span<const std::uint8_t> bytes) {
    const Clock::time_point start = Clock::now();
    const bool sent = m_line.send(bytes);
    // A failed send is still reported with all the bytes that were asked for, marked LineLost.
    m_observer.transferred({LineTransfer::Direction::Sent, bytes.size(), bytes, std::nullopt, start,
                            Clock::now(),
                            sent ? LineTransfer::End::Complete : LineTransfer::End::LineLost});
    return sent;
}

DeviceLine::GivenWay ObservedLine::sendUntilHostSpeaks(std::span<const std::uint8_t> bytes) {
    const Clock::time_point start = Clock::now();
    const GivenWay given = m_line.sendUntilHostSpeaks(bytes);
    LineTransfer::End end = LineTransfer::End::Complete;
    // A send cut short because the host spoke counts as Cancelled; any other shortfall counts as a
    // lost line. Only the bytes actually written are recorded.
    if (given.sent < bytes.size()) {
        end = given.hostSpoke ? LineTransfer::End::Cancelled : LineTransfer::End::LineLost;
    }
    m_observer.transferred({LineTransfer::Direction::Sent, bytes.size(), bytes.first(given.sent),
                            std::nullopt, start, Clock::now(), end});
    return given;
}

void ObservedLine::vanish() {
    m_observer.step("the device drops its line");
    m_line.vanish();
}

} // namespace krn::sim
