#pragma once

#include "serial/LineObserver.h"
#include "trace/LineTrace.h"

#include <memory>
#include <mutex>
#include <string>

namespace krn::gui {

/// The window's line trace, which the operator starts and stops while the program runs: every
/// connection watches the line through this one observer, which hands each event to the trace
/// that runs at that moment, or to nobody. Safe from any thread: the device worker tells it
/// what happens on the line while the GUI thread starts and stops it.
class TraceSwitch final : public LineObserver {
public:
    /// `program` heads every trace ("krn570config 1.0.2").
    explicit TraceSwitch(std::string program);

    /// Starts a trace into `path` ("-" for standard error), ending the one that ran. False,
    /// with `error` told why, when the file cannot be opened; the trace that ran is ended then too.
    [[nodiscard]] bool start(const std::string& path, bool full, std::string& error);
    /// Ends the trace; returns where it went ("" when none ran).
    std::string stop();

    [[nodiscard]] bool on() const;
    /// Where the running trace goes: the file's path, or "standard error".
    [[nodiscard]] std::string name() const;
    /// Empty while every line reached the running trace; otherwise why one did not.
    [[nodiscard]] std::string error() const;

    void opened(std::string_view port, std::string_view settings) override;
    void openFailed(std::string_view port, std::string_view reason) override;
    void closed() override;
    void transferred(const LineTransfer& transfer) override;
    void purged() override;
    void cancelled() override;
    void paused(std::chrono::milliseconds span, bool completed, Time start, Time end) override;
    void step(std::string_view text) override;

private:
    /// The running trace, held by the caller for the length of one event, so that a stop in the
    /// meantime cannot pull it away from under it.
    [[nodiscard]] std::shared_ptr<LineTrace> current() const;

    std::string m_program;
    mutable std::mutex m_mutex;
    std::shared_ptr<LineTrace> m_trace; // guarded by m_mutex
    std::string m_name;                 // guarded by m_mutex
};

} // namespace krn::gui
