#pragma once

#include "output/PortOutput.h"
#include "output/ProgressLine.h"
#include "args/WatchOptions.h"
#include "serial/LineObserver.h"
#include "trace/LineTrace.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace krn::cli {

/// What watches the lines of one run of a device command: a trace per port, each port's steps
/// for the operator, a progress line when standard error is a terminal. Nothing, when made
/// without arguments.
class LineWatch {
public:
    using Observers = std::vector<std::shared_ptr<LineObserver>>;

    LineWatch() = default;

    /// Opens the trace of every port in `ports` before any port is opened, so that a trace that
    /// cannot be written stops the command before it touches a device. Nothing, with `error`
    /// told why, when one cannot be opened. With `morePortsLater` (a station that takes ports
    /// as they appear) every trace is named after its port, however few are known now.
    [[nodiscard]] static std::optional<LineWatch> open(const WatchArguments& args,
                                                       const std::vector<std::string>& ports,
                                                       std::string& error,
                                                       bool morePortsLater = false);

    /// The observers of the line of `out`'s port; `out` outlives them. A port that was not
    /// known when the watch was opened gets its trace now. When that trace cannot be created,
    /// nothing: `out` has told why, as the failure of the step "trace". Safe from any thread.
    [[nodiscard]] std::optional<Observers> observersFor(PortOutput& out) const;

    /// The progress line, when standard error is a terminal; output that is not a port's own
    /// must be written above it.
    [[nodiscard]] ProgressLine* progressLine() const { return m_progress.get(); }

    /// Waits, briefly, for every trace to be written, then tells on standard error of every
    /// trace that could not be written whole. The command's
    /// outcome stands: the device did what it did, and the message says what the trace lacks.
    void reportTraceErrors() const;

private:
    // Opened traces by port. A port seen again, the next device plugged into the same socket,
    // goes on in the trace it has: starting it anew would throw away the trace of the device
    // before, which is often the one that failed and was plugged in again.
    struct Traces {
        std::mutex mutex;
        std::map<std::string, std::shared_ptr<LineTrace>> byPort;
    };

    [[nodiscard]] std::shared_ptr<LineTrace> traceFor(const std::string& port,
                                                      std::string& error) const;

    WatchArguments m_args;
    bool m_severalPorts = false;
    std::unique_ptr<Traces> m_traces = std::make_unique<Traces>();
    std::shared_ptr<ProgressLine> m_progress;
};

} // namespace krn::cli
