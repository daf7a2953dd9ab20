#pragma once

#include "ConnectionSequence.h"
#include "ImageTransfer.h"
#include "LocalDateTime.h"
#include "MemoryDump.h"
#include "ProtocolTimings.h"
#include "SignalPoll.h"
#include "TransferBuffer.h"
#include "serial/LineObserver.h"
#include "serial/Port.h"
#include "serial/SerialPort.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace krn {

/// One device on one serial line: it owns the port, the transfer buffer and the protocol's
/// waits, and runs the device operations on them. Operations run one at a time on the thread
/// that calls them and block it; cancel(), stop() and the queries are safe from any thread.
///
/// A cancel names the operation it means. cancel() ends the operation in progress at once, with
/// all its remaining reads, writes and pauses, and nothing else. An operation queued for another
/// thread is named by a ticket, taken when it is queued (issueTicket()) and run with it
/// (runAs()): cancel(ticket) ends it whether it is under way or still to start, and does nothing
/// once it has ended, so a cancel that comes late never reaches the operation after it. A stop
/// holds for good: it is the first step of letting go of the device, which then takes purge(),
/// release() and the destructor.
///
/// Each exchange begins on a quiet line. After an operation that failed or was cut short, and
/// before a new link's first probe, the next operation first reads and throws away what comes
/// until the line has been silent for the byte time-out (ProtocolTimings::nextByte), bounded
/// by what the device may still send at the line's rate (see waitForQuiet()); the port's
/// watchers are told that it waits and for how long at most (LineObserver::quietWaitBegan()),
/// and a cancel or a stop ends the wait. A read or a dump that fails after the device has begun
/// to answer lets go of the device as a cancel does (a purge, then the release marker), so that
/// a device that hears it stops sending.
class DeviceLink {
public:
    /// Names one operation; 0 names none.
    using Ticket = std::uint64_t;

    DeviceLink(std::unique_ptr<Port> port, std::string portName, ProtocolTimings timings = {});

    /// Opens the named port at the speed index; null, with `failure` told why, when it cannot.
    /// The observers (a trace, a person waiting) are told of the open or its failure and then
    /// of everything that happens on the line until the link goes.
    [[nodiscard]] static std::unique_ptr<DeviceLink>
    open(const std::string& portName, std::int32_t speedIndex, OpenFailure& failure,
         ProtocolTimings timings = {},
         const std::vector<std::shared_ptr<LineObserver>>& observers = {});

    /// Probe, clock read, set and verify. When the device is not ready, `reason` says why.
    [[nodiscard]] HandshakeResult connect(const LocalClock& clock = &LocalDateTime::now);
    [[nodiscard]] ImageReadResult readImage();
    [[nodiscard]] bool writeImage(const ConfigFields& fields);
    [[nodiscard]] DumpResult dump(const std::filesystem::path& file);
    [[nodiscard]] SignalReading pollSignal();
    /// Sends the release marker; reads nothing, so a stopped link sends it too, and a stop that
    /// comes while it goes out does not cut it short: it is how the device is let go.
    void release();
    /// Lets go of the device before the port closes: a stopped link first purges what the cut
    /// exchange left; the release goes out unless the line went away.
    void letGo();
    /// Discards what either queue of the line holds.
    void purge();
    /// Waits between operations; false, at once, when cancelled.
    bool pause(std::chrono::milliseconds span);

    /// A ticket for an operation that is yet to be run by runAs().
    [[nodiscard]] Ticket issueTicket();
    /// Runs `operation`, which calls one of the operations above on this link, as the operation
    /// of `ticket`.
    template <class Operation>
    auto runAs(Ticket ticket, Operation&& operation) {
        assign(ticket);
        struct Unassign {
            DeviceLink& link;
            ~Unassign() { link.assign(0); }
        } unassign{*this};
        return operation();
    }

    /// Ends the operation in progress, if there is one.
    void cancel();
    /// Ends the operation of `ticket`, under way or still to start; nothing once it has ended.
    void cancel(Ticket ticket);
    void stop();

    [[nodiscard]] bool stopped() const;
    /// True once the line has gone away (adapter unplugged, hung up).
    [[nodiscard]] bool lost() const { return m_port->lost(); }
    /// Why the last operation ended early, for a person ("the port /dev/ttyUSB0 went away",
    /// "cancelled"); empty when nothing cut it short.
    [[nodiscard]] std::string interruption() const;

    [[nodiscard]] ProtocolTimings& timings() { return m_timings; }
    /// True while the port is open and works.
    [[nodiscard]] bool usable() const { return m_port->usable(); }

private:
    /// Marks one operation from its start to its end: an earlier cancel no longer holds, a
    /// stop or a cancel of its ticket that came before it started still does.
    class Operation;

    void assign(Ticket ticket);
    /// Waits for a quiet line when the device may still be sending (see the class).
    void quietLine();
    /// Notes how an operation ended: after a failure or a cut, the device may still send up
    /// to `answer` bytes. With `release`, a failure that was no cancel lets go of the device.
    void settle(bool ok, std::size_t answer, bool release = false);
    /// A stop that comes between these waits for the end: see ShortExchange. False, nothing
    /// begun, when the link is stopped, unless `evenWhenStopped`.
    [[nodiscard]] bool beginShortExchange(bool evenWhenStopped);
    void endShortExchange();

    std::unique_ptr<Port> m_port;
    std::string m_portName;
    ProtocolTimings m_timings;
    TransferBuffer m_buffer;
    // What the device may still send before the next exchange; used by the operations only, one
    // at a time. A new link does not know what the port's last user left on the way.
    std::size_t m_owed;
    mutable std::mutex m_stateMutex;
    // Guarded by m_stateMutex:
    bool m_stopped = false;
    bool m_shielded = false;           // a short exchange (the clock set, a release) is under way
    Ticket m_issued = 0;               // the last ticket issued
    Ticket m_assigned = 0;             // the ticket that the next operation runs under
    Ticket m_running = 0;              // the ticket of the operation under way
    Ticket m_lastStarted = 0;          // tickets up to this one have started (or never will)
    std::set<Ticket> m_cancelledAhead; // cancelled before they started
};

} // namespace krn
