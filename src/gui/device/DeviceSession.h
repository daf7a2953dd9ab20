#pragma once

#include "DeviceWorker.h"
#include "protocol/DeviceLink.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace krn::gui {

/// The form's one device link and the worker thread that runs its operations. Whether the form
/// is connected is whether a link is held here. Called on the GUI thread only; each `done` runs
/// there too. The caller keeps a second operation from starting while one runs (the form
/// disables its buttons).
///
/// Nothing here blocks the GUI thread on the device or on the worker: the open, and letting go of
/// the device (the release marker, the close), run on the worker behind whatever the worker is
/// doing. When the session goes, the operation in progress is cancelled, the device is released
/// and the port closed before the destructor returns.
class DeviceSession {
public:
    /// `trace`, when there is one, watches the line of every open.
    explicit DeviceSession(ProtocolTimings timings = {},
                           std::shared_ptr<LineObserver> trace = nullptr);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    /// Opens a port on the worker: DeviceLink::open, or the tests' stand-in.
    using Opener = std::function<std::unique_ptr<DeviceLink>(
        const std::string& name, std::int32_t speedIndex, OpenFailure& failure,
        const ProtocolTimings& timings,
        const std::vector<std::shared_ptr<LineObserver>>& observers)>;

    /// Opens the port on the worker, once it has let go of the last one, then calls `done` with
    /// what went wrong (Kind::None when it opened); on failure nothing is held. False, and
    /// `done` is not called, when the worker thread could not be started. A cancel() before the
    /// open has ended drops its result: the port it opened is closed again, nothing is held and
    /// `done` is not called.
    bool startOpen(const std::string& name, std::int32_t speedIndex,
                   std::function<void(OpenFailure)> done);
    void setOpener(Opener opener) { m_opener = std::move(opener); }
    /// Adds a watcher of every line opened from now on (the window's progress bar).
    void addObserver(std::shared_ptr<LineObserver> observer);
    /// Takes a link that is already open (the widget tests' links over a fake port).
    void adopt(std::unique_ptr<DeviceLink> link);

    /// True while a link is held.
    [[nodiscard]] bool connected() const { return m_link != nullptr; }
    /// True when the line of the link held went away.
    [[nodiscard]] bool lineLost() const { return m_link && m_link->lost(); }
    /// Looks at the idle line: true when it went away since the last operation. Only while no
    /// operation runs, as it asks the port itself.
    [[nodiscard]] bool idleLineLost() const { return m_link && !m_link->usable(); }
    /// Why the last operation ended early, for the operator; empty when nothing cut it short.
    [[nodiscard]] std::string interruption() const;

    /// Lets go of the device on the worker: releases it and closes the port. Returns at once.
    void disconnect();
    /// Closes the port on the worker without a release: for a device that is not ready, or a
    /// line that went away.
    void drop();
    /// Ends the operation started last, at once, whether it is under way or still queued (an
    /// open included), and drops its result: its `done` is not called. Once it has ended,
    /// nothing: the next operation runs normally whenever the cancel comes.
    void cancel();
    /// Queues a purge of the port behind the operation in progress.
    void purge();
    /// Queues, behind an operation that was cancelled, what the device whose answer was cut
    /// short needs to hear: a purge of what the cut exchange left, then the release marker.
    /// The port stays open for the next operation, which begins by waiting until what the
    /// device still had on the way has passed (DeviceLink).
    void releaseKeepingPort();

    // Each returns false when its worker thread could not be started. A cancel() before the
    // result is back drops it.
    bool startHandshake(std::function<void(HandshakeResult)> done);
    bool startRead(std::function<void(ImageReadResult)> done);
    bool startWrite(const ConfigFields& fields, std::function<void(bool)> done);
    bool startDump(std::filesystem::path file, std::function<void(DumpResult)> done);
    bool startSignalPoll(std::function<void(SignalReading)> done);

    [[nodiscard]] DeviceWorker& worker() { return m_worker; }

private:
    template <class Result>
    bool start(std::function<Result(DeviceLink&)> operation, std::function<void(Result)> done);
    /// Queues the end of the link: with `release`, DeviceLink::letGo() before the close.
    void close(bool release);

    ProtocolTimings m_timings;
    std::vector<std::shared_ptr<LineObserver>> m_observers;
    Opener m_opener;
    std::uint64_t m_opens = 0; // the open whose result is wanted; a cancel moves it on
    /// Shared with the jobs on the worker, which may outlive the session's hold on it.
    std::shared_ptr<DeviceLink> m_link;
    DeviceLink::Ticket m_lastTicket = 0; // the operation that cancel() means
    DeviceLink::Ticket m_wanted = 0;     // the operation whose result is wanted; 0 after a cancel
    DeviceWorker m_worker;
};

} // namespace krn::gui
