/*
 * Builds what watches the lines of one device run and hands it out per port. open() decides on the
 * progress line and opens one LineTrace per port before any device work. observersFor() gives each
 * port its trace and, when asked for, a StepReport that writes through that port's PortOutput.
 * reportTraceErrors() runs once the sessions are over and names each trace that fell short.
 */
#include "LineWatch.h"

#include "PortPaths.h"
#include "StepReport.h"
#include "Version.h"

#include <cstdio>
#include <unistd.h>

namespace krn::cli {

std::optional<LineWatch> LineWatch::open(const WatchArguments& args,
                                         const std::vector<std::string>& ports,
                                         std::string& error) {
    LineWatch watch;
    watch.m_verbose = args.verbose;
    // "-" sends every port's trace to standard error, so no file names are made for the ports and
    // no progress line is drawn.
    const bool toStandardError = args.trace == "-";
    // A percentage redrawn in place would tear the trace's lines on the same terminal.
    if (isatty(STDERR_FILENO) == 1 && !toStandardError) {
        watch.m_progress = std::make_shared<ProgressLine>(stderr);
    }
    if (args.trace.empty()) {
        return watch;
    }
    // With one port the trace goes to the given path as it is. With several, fileForPort gives
    // each port its own file, or, on standard error, each line starts with "port: " instead.
    const bool several = ports.size() > 1;
    for (const std::string& port : ports) {
        const std::string path =
            toStandardError ? args.trace : fileForPort(args.trace, port, several).string();
        std::unique_ptr<TraceSink> sink = TraceSink::open(path, error);
        if (!sink) {
            error = "cannot open the trace " + error;
            return std::nullopt;
        }
        LineTrace::Options options{std::string("krn570ctl ") + kVersion, "host",
                                   toStandardError && several ? port + ": " : "", args.traceFull};
        watch.m_traces.push_back(std::make_shared<LineTrace>(std::move(sink), std::move(options)));
    }
    return watch;
}

std::vector<std::shared_ptr<LineObserver>> LineWatch::observersFor(std::size_t index,
                                                                   PortOutput& out) const {
    std::vector<std::shared_ptr<LineObserver>> observers;
    // m_traces is empty without --trace, so this check leaves each port without a trace then.
    if (index < m_traces.size()) {
        observers.push_back(m_traces[index]);
    }
    if (m_progress) {
        out.drawProgressOn(*m_progress);
    }
    // A StepReport is added for verbose steps or to keep the progress line moving; without either,
    // a port has only its trace, if any.
    if (m_verbose || m_progress) {
        observers.push_back(std::make_shared<StepReport>(out, m_verbose, m_progress.get()));
    }
    return observers;
}

void LineWatch::reportTraceErrors() const {
    for (const auto& trace : m_traces) {
        if (const std::string error = trace->error(); !error.empty()) {
            std::fprintf(stderr, "the trace is incomplete: %s\n", error.c_str());
        }
    }
}

} // namespace krn::cli
