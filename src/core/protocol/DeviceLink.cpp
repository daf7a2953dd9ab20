#include "DeviceLink.h"

#include "CommandCode.h"
#include "ConfigImage.h"
#include "serial/ObservedPort.h"
#include "serial/QuietLine.h"

#include <algorithm>

namespace krn {

namespace {

// The most that the device sends after each command's marker: its echo, what follows, and the
// trailer. A connection's longest is the clock record; a signal report is cut at 20 bytes,
// but the device's own runs on, so it is counted generously.
constexpr std::size_t kHandshakeAnswer = kMarkerLength + 5 + kMarkerLength;
constexpr std::size_t kImageAnswer = kMarkerLength + image::kImageSize + kMarkerLength;
constexpr std::size_t kWriteAnswer = kMarkerLength + 4 + kMarkerLength;
constexpr std::size_t kDumpAnswer = kMarkerLength + kDumpBlockSize + 4;
constexpr std::size_t kSignalAnswer = kMarkerLength + 256;
// Before a new link's first probe: the longest answer of all.
constexpr std::size_t kLongestAnswer =
    std::max({kHandshakeAnswer, kImageAnswer, kWriteAnswer, kDumpAnswer, kSignalAnswer});

} // namespace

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
    , m_timings(timings)
    , m_owed(kLongestAnswer) {}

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
    quietLine();
    HandshakeResult result = runHandshake(
        *m_port, m_buffer, m_timings, clock,
        {[this] { return beginShortExchange(false); }, [this] { endShortExchange(); }});
    settle(result.ready(), kHandshakeAnswer);
    if (!result.ready()) {
        if (std::string why = interruption(); !why.empty()) {
            result.reason = std::move(why);
        }
    }
    return result;
}

ImageReadResult DeviceLink::readImage() {
    const Operation operation(*this);
    quietLine();
    ImageReadResult result = krn::readImage(*m_port, m_buffer, m_timings);
    settle(result.ok, kImageAnswer, true);
    return result;
}

bool DeviceLink::writeImage(const ConfigFields& fields) {
    const Operation operation(*this);
    quietLine();
    const bool written = krn::writeImage(*m_port, m_buffer, m_timings, fields);
    settle(written, kWriteAnswer);
    return written;
}

DumpResult DeviceLink::dump(const std::filesystem::path& file) {
    const Operation operation(*this);
    quietLine();
    const DumpResult result = dumpMemory(*m_port, m_buffer, m_timings, file);
    // A block that came whole but could not be saved is no trouble of the line's.
    settle(result != DumpResult::TransferFailed, kDumpAnswer, true);
    return result;
}

SignalReading DeviceLink::pollSignal() {
    const Operation operation(*this);
    quietLine();
    SignalReading reading = krn::pollSignal(*m_port, m_timings);
    // A poll reads only the head of the device's report and always ends the same way: only a
    // cut one leaves the line in doubt.
    settle(!m_port->cancelled() && !m_port->lost(), kSignalAnswer);
    return reading;
}

void DeviceLink::quietLine() {
    if (m_owed == 0 || m_port->cancelled() || m_port->lost()) {
        return;
    }
    const std::chrono::milliseconds silence = m_timings.nextByte;
    const std::int32_t rate = m_port->rate();
    const QuietOutcome outcome =
        waitForQuiet(*m_port, m_buffer.bytes(), silence,
                     line::quietBound(m_owed, rate, line::readWait(silence, 1, rate)));
    if (outcome.end == QuietOutcome::End::Quiet) {
        m_owed = 0;
    }
}

void DeviceLink::settle(bool ok, std::size_t answer, bool release) {
    if (ok) {
        m_owed = 0;
        return;
    }
    m_owed = answer;
    if (release && !m_port->cancelled() && !m_port->lost() && !stopped()) {
        // What the device sent up to here is thrown away, and the release tells a device that
        // listens while it sends to stop; the wait for a quiet line takes the rest.
        purge();
        this->release();
    }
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
