#pragma once

#include "util/ExitCode.h"
#include "protocol/DeviceLink.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace krn::cli {

/// Ends the device commands early and cleanly: on SIGINT, SIGTERM, SIGHUP or a standard output
/// that can no longer be written, every device link at work is stopped, so that each session
/// cancels its exchange, purges, releases the device and closes its port instead of dying
/// halfway, which would leave the device waiting out its own time-outs before it answers again.
///
/// One lives while device sessions run, and is made before any of their threads starts. It
/// blocks the three signals in the thread that makes it, so every thread started after it
/// inherits the block, and takes them in one watcher thread of its own through a signalfd: no
/// signal handler runs anywhere, and no system call in another thread is interrupted by one.
/// The destructor puts back the signal mask it found; a signal that comes after its watcher has
/// ended then acts as it would without us.
///
/// It also owns the rule of the run's exit code: see exitCodeFor().
class Interruption {
public:
    Interruption();
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    /// A link at work; it is stopped at once when the run is already interrupted.
    void add(DeviceLink& link);
    void remove(DeviceLink& link);

    /// Stops every link, as a signal does; the run then ends with `code`, unless a signal gives
    /// it another (see exitCodeFor()).
    void interrupt(ExitCode code);

    /// What a session calls when standard output can no longer be written: nobody reads the
    /// results any more, so finishing the work would only keep the devices busy.
    [[nodiscard]] std::function<void()> stopWhenOutputFails();

    /// Calls `callback` (on the thread that interrupts) when the run is interrupted, before its
    /// links stop, so that a loop that waits for something else hears of it too and sees the run
    /// as the stop found it. The callback may ask the state (it runs outside the state's lock)
    /// but must not call onInterrupt(); once onInterrupt() has returned, the callback it
    /// replaced has ended.
    void onInterrupt(std::function<void()> callback);

    /// Why the run was interrupted, if it was: the signal's code (130, 143, 129), or the first
    /// other reason (an output that failed).
    [[nodiscard]] std::optional<ExitCode> exitCode() const;

    /// True when a signal interrupted the run.
    [[nodiscard]] bool bySignal() const;

    /// The exit code of a run whose work ended with `outcome`: a signal's code whatever else
    /// happened (an output that failed meanwhile included), else the first other reason to
    /// stop, else `outcome`.
    [[nodiscard]] ExitCode exitCodeFor(ExitCode outcome) const;

    /// Registers a link for as long as it lives.
    class Scope {
    public:
        Scope(Interruption& interruption, DeviceLink& link);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Interruption& m_interruption;
        DeviceLink& m_link;
    };

private:
    /// How the platform hears the signals: a watcher thread on a signalfd, or the console's
    /// control handler (Interruption_posix.cpp, Interruption_win.cpp).
    struct Platform;

    mutable std::mutex m_mutex;
    std::set<DeviceLink*> m_links;       // guarded by m_mutex
    std::optional<ExitCode> m_exitCode;  // guarded by m_mutex
    std::mutex m_callbackMutex;          // held while the callback runs or changes
    std::function<void()> m_onInterrupt; // guarded by m_callbackMutex
    std::unique_ptr<Platform> m_platform;
};

} // namespace krn::cli
