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
#include <string>
#include <vector>

namespace krn {

/// One device on one serial line: it owns the port, the transfer buffer and the protocol's
/// waits, and runs the device operations on them. Operations run one at a time on the thread
/// that calls them and block it; cancel(), stop() and the queries are safe from any thread.
///
/// A cancel ends the operation in progress at once, with all its remaining reads and pauses,
/// and holds until the next operation starts; a cancel between two operations ends the next
/// one instead (it was queued for another thread and had not started yet). A stop holds for
/// good: it is the first step of letting go of the device, which then takes purge(), release()
/// and the destructor.
class DeviceLink {
public:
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
    /// Sends the release marker; reads nothing, so a stopped link sends it too.
    void release();
    /// Lets go of the device before the port closes: a stopped link first purges what the cut
    /// exchange left; the release goes out unless the line went away.
    void letGo();
    /// Discards what either queue of the line holds.
    void purge();
    /// Waits between operations; false, at once, when cancelled.
    bool pause(std::chrono::milliseconds span);

    void cancel();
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
    /// stop or a cancel that came between operations still does.
    class Operation;

    std::unique_ptr<Port> m_port;
    std::string m_portName;
    ProtocolTimings m_timings;
    TransferBuffer m_buffer;
    mutable std::mutex m_stateMutex;
    bool m_stopped = false;    // guarded by m_stateMutex
    bool m_running = false;    // guarded by m_stateMutex: an operation is under way
    bool m_cancelNext = false; // guarded by m_stateMutex: a cancel came between operations
};

} // namespace krn
