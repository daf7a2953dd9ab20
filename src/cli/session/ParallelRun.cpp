/*
 * Runs one session per port through ParallelSessions under a single Interruption and keeps each
 * port's outcome in a slot of its own. Once every thread has ended, it folds those outcomes into
 * the run's exit code.
 */
#include "session/ParallelRun.h"

#include "session/ParallelSessions.h"

#include <algorithm>

namespace krn::cli {

ExitCode runOnAllPorts(const std::vector<std::string>& ports, std::int32_t speedIndex,
                       const JobForPort& jobFor, const ProtocolTimings& timings,
                       PortOutput::Style style, const LineWatch& watch) {
    if (ports.empty()) {
        return ExitCode::Usage;
    }
    Interruption interruption;
    std::vector<ExitCode> results(ports.size(), ExitCode::Success);
    {
        ParallelSessions sessions(speedIndex, timings, interruption, style);
        for (std::size_t i = 0; i < ports.size(); ++i) {
            sessions.start(
                ports[i], jobFor(ports[i]),
                [&, i](PortOutput& out, ExitCode code, double seconds) {
                    // Each thread writes only its own index i, so results needs no lock.
                    results[i] = code;
                    if (style == PortOutput::Style::Objects) {
                        out.object(out.record().toJson(out.port(), code, seconds));
                    }
                },
                [&watch](PortOutput& out) { return watch.observersFor(out); });
        }
    }
    // The gravest outcome of any port, by gravity, stands unless a signal or a failed output gives
    // another code.
    return interruption.exitCodeFor(*std::ranges::max_element(results, {}, gravity));
}

} // namespace krn::cli
