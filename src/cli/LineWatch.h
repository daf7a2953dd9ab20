#pragma once

#include "PortOutput.h"
#include "ProgressLine.h"
#include "WatchOptions.h"
#include "serial/LineObserver.h"
#include "trace/LineTrace.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace krn::cli {

/// What watches the lines of one run of a device command: a trace per port, each port's steps
/// for the operator, a progress line when standard error is a terminal. Nothing, when made
/// without arguments.
class LineWatch {
public:
    LineWatch() = default;

    /// Opens every port's trace before any port is opened, so that a trace that cannot be
    /// written stops the command before it touches a device. Nothing, with `error` told why,
    /// when one cannot be opened.
    [[nodiscard]] static std::optional<LineWatch>
    open(const WatchArguments& args, const std::vector<std::string>& ports, std::string& error);

    /// The observers of the port with this index; `out` is that port's output and outlives them.
    [[nodiscard]] std::vector<std::shared_ptr<LineObserver>> observersFor(std::size_t index,
                                                                          PortOutput& out) const;

    /// Tells on standard error of every trace that could not be written whole. The command's
    /// outcome stands: the device did what it did, and the message says what the trace lacks.
    void reportTraceErrors() const;

private:
    std::vector<std::shared_ptr<LineTrace>> m_traces; // by port index; empty without --trace
    std::shared_ptr<ProgressLine> m_progress;
    bool m_verbose = false;
};

} // namespace krn::cli
