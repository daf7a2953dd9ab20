#include "DeviceLink.h"

#include "serial/ObservedPort.h"

#include <algorithm>

namespace krn {

class DeviceLink::Operation {
public:
    explicit Operation(DeviceLink& link)
        : m_link(link) {
        // Under the lock: a stop or a cancel that comes while the operation starts must not be
        // undone by it.
        const std::lock_guard lock(m_link.m_stateMutex);
        const Ticket ticket = m_link.m_assigned != 0 ? m_link.m_assigned : ++m_link.m_issued;
        m_link.m_assigned = 0;
        m_link.m_running = ticket;
        m_link.m_lastStarted = std::max(m_link.m_lastStarted, ticket);
        const bool cancelledAhead = m_link.m_cancelledAhead.contains(ticket);
        // Tickets before this one were never run (their worker did not start): forget them.
        m_link.m_cancelledAhead.erase(m_link.m_cancelledAhead.begin(),
                                      m_link.m_cancelledAhead.upper_bound(ticket));
        if (m_link.m_stopped || cancelledAhead) {
            m_link.m_port->cancel();
        } else {
            m_link.m_port->resume();
        }
    }
    ~Operation() {
        const std::lock_guard lock(m_link.m_stateMutex);
        m_link.m_running = 0;
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

private:
    DeviceLink& m_link;
};

DeviceLink::DeviceLink(std::unique_ptr<Port> port, std::string portName, ProtocolTimings timings)
    : m_port(std::move(port))
    , m_portName(std::move(portName))
    , m_timings(timings) {}

std::unique_ptr<DeviceLink>
DeviceLink::open(const std::string& portName, std::int32_t speedIndex, OpenFailure& failure,
                 ProtocolTimings timings,
                 const std::vector<std::shared_ptr<LineObserver>>& observers) {
    std::unique_ptr<SerialPort> port = SerialPort::open(portName, speedIndex, failure);
    if (!port) {
        for (const auto& observer : observers) {
            observer->openFailed(portName,
                                 std::string(failure.message()) + " (" + failure.reason + ")");
        }
        return nullptr;
    }
    if (observers.empty()) {
        return std::make_unique<DeviceLink>(std::move(port), portName, timings);
    }
    const std::string settings = port->lineInForce();
    for (const auto& observer : observers) {
        observer->opened(portName, settings);
    }
    return std::make_unique<DeviceLink>(std::make_unique<ObservedPort>(std::move(port), observers),
                                        portName, timings);
}

HandshakeResult DeviceLink::connect(const LocalClock& clock) {
    const Operation operation(*this);
    HandshakeResult result = runHandshake(
        *m_port, m_buffer, m_timings, clock,
        {[this] { return beginShortExchange(false); }, [this] { endShortExchange(); }});
    if (!result.ready()) {
        if (std::string why = interruption(); !why.empty()) {
            result.reason = std::move(why);
        }
    }
    return result;
}

ImageReadResult DeviceLink::readImage() {
    const Operation operation(*this);
    return krn::readImage(*m_port, m_buffer, m_timings);
}

bool DeviceLink::writeImage(const ConfigFields& fields) {
    const Operation operation(*this);
    return krn::writeImage(*m_port, m_buffer, m_timings, fields);
}

DumpResult DeviceLink::dump(const std::filesystem::path& file) {
    const Operation operation(*this);
    return dumpMemory(*m_port, m_buffer, m_timings, file);
}

SignalReading DeviceLink::pollSignal() {
    const Operation operation(*this);
    return krn::pollSignal(*m_port, m_timings);
}

bool DeviceLink::beginShortExchange(bool evenWhenStopped) {
    const std::lock_guard lock(m_stateMutex);
    if (m_stopped && !evenWhenStopped) {
        return false;
    }
    m_shielded = true;
    m_port->resume();
    return true;
}

void DeviceLink::endShortExchange() {
    const std::lock_guard lock(m_stateMutex);
    m_shielded = false;
    if (m_stopped) {
        m_port->cancel();
    }
}

void DeviceLink::release() {
    // A stopped link sends it too: it is how the device is let go.
    (void)beginShortExchange(true);
    releaseDevice(*m_port, m_buffer);
    endShortExchange();
}

void DeviceLink::letGo() {
    if (stopped()) {
        purge();
    }
    if (!lost()) {
        release();
    }
}

void DeviceLink::purge() {
    m_port->purge();
}

bool DeviceLink::pause(std::chrono::milliseconds span) {
    return m_port->pause(span);
}

DeviceLink::Ticket DeviceLink::issueTicket() {
    const std::lock_guard lock(m_stateMutex);
    return ++m_issued;
}

void DeviceLink::assign(Ticket ticket) {
    const std::lock_guard lock(m_stateMutex);
    m_assigned = ticket;
}

void DeviceLink::cancel() {
    const std::lock_guard lock(m_stateMutex);
    if (m_running != 0) {
        m_port->cancel();
    }
}

void DeviceLink::cancel(Ticket ticket) {
    const std::lock_guard lock(m_stateMutex);
    if (ticket == 0) {
        return;
    }
    if (ticket == m_running) {
        m_port->cancel();
    } else if (ticket > m_lastStarted) {
        m_cancelledAhead.insert(ticket);
    }
}

void DeviceLink::stop() {
    const std::lock_guard lock(m_stateMutex);
    m_stopped = true;
    if (!m_shielded) {
        m_port->cancel();
    }
}

bool DeviceLink::stopped() const {
    const std::lock_guard lock(m_stateMutex);
    return m_stopped;
}

std::string DeviceLink::interruption() const {
    if (m_port->lost()) {
        return "the port " + m_portName + " went away";
    }
    if (m_port->cancelled()) {
        return "cancelled";
    }
    return {};
}

} // namespace krn
