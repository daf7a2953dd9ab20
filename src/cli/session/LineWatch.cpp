/*
 * Builds a run's line observers and serves them to its sessions. open() settles how traces are
 * named, makes the progress line and opens every known port's trace before any device is touched.
 * traceFor() keeps one trace per port in a map under its mutex, so observersFor() can be called
 * from any session thread and either reuses a trace or creates it. reportTraceErrors() walks the
 * same map once the work is done.
 */
#include "session/LineWatch.h"

#include "Version.h"
#include "output/StepReport.h"
#include "ports/PortPaths.h"
#include "util/Utf8Path.h"

#include <cstdio>
#include <unistd.h>

namespace krn::cli {

std::optional<LineWatch> LineWatch::open(const WatchArguments& args,
                                         const std::vector<std::string>& ports, std::string& error,
                                         bool morePortsLater) {
    LineWatch watch;
    watch.m_args = args;
    // With more ports expected, every file name carries its port even while only one is known, so
    // a port that comes later never writes the first port's file.
    watch.m_severalPorts = ports.size() > 1 || morePortsLater;
    // A percentage redrawn in place would tear the trace's lines on the same terminal.
    if (isatty(STDERR_FILENO) == 1 && args.trace != "-") {
        watch.m_progress = std::make_shared<ProgressLine>(stderr);
    }
    // No trace was asked for, so there are no files to open and the watch holds at most the
    // progress line.
    if (args.trace.empty()) {
        return watch;
    }
    for (const std::string& port : ports) {
        // The first trace that fails ends the loop; the traces already opened go away with the
        // local watch.
        if (!watch.traceFor(port, error)) {
            return std::nullopt;
        }
    }
    return watch;
}

std::shared_ptr<LineTrace> LineWatch::traceFor(const std::string& port, std::string& error) const {
    const std::lock_guard lock(m_traces->mutex);
    // A port seen again gets its existing trace back, so its lines go on in the same file.
    if (const auto known = m_traces->byPort.find(port); known != m_traces->byPort.end()) {
        return known->second;
    }
    const bool toStandardError = m_args.trace == "-";
    const std::string path =
        toStandardError ? m_args.trace
                        : pathText(fileForPort(pathFromUtf8(m_args.trace), port, m_severalPorts));
    std::unique_ptr<TraceSink> sink = TraceSink::open(path, error);
    if (!sink) {
        error = "cannot open the trace " + error;
        return nullptr;
    }
    LineTrace::Options options{std::string("krn570ctl ") + kVersion, "host",
                               toStandardError && m_severalPorts ? port + ": " : "",
                               m_args.traceFull};
    // The trace is stored while the lock is still held, so two threads asking for the same new
    // port at once get one trace.
    return m_traces->byPort[port] =
               std::make_shared<LineTrace>(std::move(sink), std::move(options));
}

std::optional<LineWatch::Observers> LineWatch::observersFor(PortOutput& out) const {
    Observers observers;
    if (!m_args.trace.empty()) {
        std::string error;
        auto trace = traceFor(out.port(), error);
        if (!trace) {
            out.step("trace");
            out.error(error);
            return std::nullopt;
        }
        observers.push_back(std::move(trace));
    }
    if (m_progress) {
        out.drawProgressOn(*m_progress);
    }
    // A StepReport is needed both to print verbose steps and to drive the progress line.
    if (m_args.verbose || m_progress) {
        observers.push_back(std::make_shared<StepReport>(out, m_args.verbose, m_progress.get()));
    }
    return observers;
}

void LineWatch::reportTraceErrors() const {
    const std::lock_guard lock(m_traces->mutex);
    for (const auto& [port, trace] : m_traces->byPort) {
        // Waiting first lets a write that is still pending report its failure here.
        trace->waitWritten();
        if (const std::string error = trace->error(); !error.empty()) {
            std::fprintf(stderr, "the trace is incomplete: %s\n", error.c_str());
        }
    }
}

} // namespace krn::cli
