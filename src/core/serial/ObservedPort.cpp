/*
 * Wraps a Port and forwards every call to it, telling each observer in list order what happened.
 * Reads and writes are timed with steady_clock and are reported after the inner call returns,
 * together with how they ended. Purge and cancel reach the observers before the port, while step,
 * progress and the quiet-wait events reach the observers first and are then passed on to the inner
 * port. The read time-out last set through setReadTimeout() is kept so that every read report
 * carries it.
 */
#include "ObservedPort.h"

namespace krn {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

ObservedPort::ObservedPort(std::unique_ptr<Port> port,
                           std::vector<std::shared_ptr<LineObserver>> observers)
    : m_port(std::move(port))
    , m_observers(std::move(observers)) {}

// The inner port is destroyed first, so observers hear closed() only after the line is shut.
ObservedPort::~ObservedPort() {
    m_port.reset();
    for (const auto& observer : m_observers) {
        observer->closed();
    }
}

bool ObservedPort::write(std::span<const std::uint8_t> bytes) {
    const Clock::time_point start = Clock::now();
    const bool sent = m_port->write(bytes);
    // A lost line takes precedence over a cancel; a failed write that is neither counts as
    // Refused.
    const LineTransfer::End outcome = sent                  ? LineTransfer::End::Complete
                                      : m_port->lost()      ? LineTransfer::End::LineLost
                                      : m_port->cancelled() ? LineTransfer::End::Cancelled
                                                            : LineTransfer::End::Refused;
    tell({LineTransfer::Direction::Sent, bytes.size(), bytes, std::nullopt, start, Clock::now(),
          outcome});
    return sent;
}

std::size_t ObservedPort::read(std::span<std::uint8_t> into) {
    const Clock::time_point start = Clock::now();
    const std::size_t got = m_port->read(into);
    // A read is reported as asking for the whole span.
    tellRead(into, into.size(), got, start);
    return got;
}

std::size_t ObservedPort::readArrived(std::span<std::uint8_t> into) {
    const Clock::time_point start = Clock::now();
    const std::size_t got = m_port->readArrived(into);
    // A requested count of 0 marks a read that takes whatever has arrived.
    tellRead(into, 0, got, start);
    return got;
}

void ObservedPort::tellRead(std::span<const std::uint8_t> into, std::size_t requested,
                            std::size_t got, LineTransfer::Time start) {
    // A read of what has arrived is complete with any byte; only silence ends it short.
    const bool complete = requested == 0 ? got > 0 : got == requested;
    // Only the bytes that arrived are reported, not the rest of the buffer.
    tell({LineTransfer::Direction::Received, requested, into.first(got), m_readTimeout, start,
          Clock::now(), complete ? LineTransfer::End::Complete : shortEnd()});
}

// Same precedence as for a write: lost before cancelled, and otherwise a short read.
LineTransfer::End ObservedPort::shortEnd() const {
    if (m_port->lost()) {
        return LineTransfer::End::LineLost;
    }
    return m_port->cancelled() ? LineTransfer::End::Cancelled : LineTransfer::End::Short;
}

void ObservedPort::tell(const LineTransfer& transfer) {
    for (const auto& observer : m_observers) {
        observer->transferred(transfer);
    }
}

void ObservedPort::setReadTimeout(std::chrono::milliseconds timeout) {
    m_readTimeout = timeout;
    m_port->setReadTimeout(timeout);
}

// Observers hear of a purge or a cancel before it reaches the port, so it appears in their record
// ahead of any transfer it cuts short, since that transfer is reported only after its call
// returns.
void ObservedPort::purge() {
    for (const auto& observer : m_observers) {
        observer->purged();
    }
    m_port->purge();
}

void ObservedPort::cancel() {
    for (const auto& observer : m_observers) {
        observer->cancelled();
    }
    m_port->cancel();
}

// completed is false when a cancel or a lost line cut the pause short, and observers are told so.
bool ObservedPort::pause(std::chrono::milliseconds span) {
    const Clock::time_point start = Clock::now();
    const bool completed = m_port->pause(span);
    const Clock::time_point end = Clock::now();
    for (const auto& observer : m_observers) {
        observer->paused(span, completed, start, end);
    }
    return completed;
}

// Steps and progress also go on to the inner port, after the observers.
void ObservedPort::step(std::string_view text) {
    for (const auto& observer : m_observers) {
        observer->step(text);
    }
    m_port->step(text);
}

void ObservedPort::progress(std::size_t done, std::size_t total) {
    for (const auto& observer : m_observers) {
        observer->progress(done, total);
    }
    m_port->progress(done, total);
}

void ObservedPort::quietWaitBegan(std::chrono::milliseconds atMost) {
    for (const auto& observer : m_observers) {
        observer->quietWaitBegan(atMost);
    }
    m_port->quietWaitBegan(atMost);
}

void ObservedPort::quietWaitEnded(const QuietOutcome& outcome) {
    for (const auto& observer : m_observers) {
        observer->quietWaitEnded(outcome);
    }
    m_port->quietWaitEnded(outcome);
}

} // namespace krn
