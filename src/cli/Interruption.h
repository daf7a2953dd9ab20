#pragma once

#include "ExitCode.h"
#include "protocol/DeviceLink.h"

#include <csignal>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace krn::cli {

/// Ends the device commands early and cleanly: on SIGINT, SIGTERM or a standard output that can
/// no longer be written, every device link at work is stopped, so that each session cancels its
/// exchange, purges, releases the device and closes its port instead of dying halfway, which
/// would leave the device waiting out its own time-outs before it answers again.
///
/// One lives while device sessions run; it installs the signal handlers and restores the
/// previous ones when it goes. On Windows, Ctrl-C, Ctrl-Break and the console window closing
/// (a console control handler) take the same path as SIGINT and SIGTERM.
class Interruption {
public:
    Interruption();
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    /// A link at work; it is stopped at once when the run is already interrupted.
    void add(DeviceLink& link);
    void remove(DeviceLink& link);

    /// Stops every link, as a signal does; the run then ends with `code`.
    void interrupt(ExitCode code);

    /// Calls `callback` (on the thread that interrupts) when the run is interrupted, so that a
    /// loop that waits for something else hears of it too.
    void onInterrupt(std::function<void()> callback);

    /// The exit code of an interrupted run.
    [[nodiscard]] std::optional<ExitCode> exitCode() const;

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
    void watchSignals();

    mutable std::mutex m_mutex;
    std::set<DeviceLink*> m_links;       // guarded by m_mutex
    std::optional<ExitCode> m_exitCode;  // guarded by m_mutex
    std::function<void()> m_onInterrupt; // guarded by m_mutex
#if defined(_WIN32)
    bool m_handlerAdded = false; // the console control handler (InterruptionSignals)
#else
    int m_pipe[2] = {-1, -1}; // the signal handler's bytes to the watcher
    struct sigaction m_previousInt {};
    struct sigaction m_previousTerm {};
#endif
    std::thread m_watcher;
};

} // namespace krn::cli
