/*
 * Runs one device session per port, each on its own thread, with one shared output lock and one
 * Interruption, and folds the per-port results into one exit code.
 */
#include "ParallelRun.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace krn::cli {

ExitCode runOnAllPorts(const std::vector<std::string>& ports, std::int32_t speedIndex,
                       const JobForPort& jobFor, const ProtocolTimings& timings,
                       const LineWatch& watch) {
    if (ports.empty()) {
        return ExitCode::Usage;
    }
    Interruption interruption;
    std::mutex outputLock;
    std::vector<ExitCode> results(ports.size(), ExitCode::Success);
    {
        std::vector<std::jthread> threads;
        threads.reserve(ports.size());
        for (std::size_t i = 0; i < ports.size(); ++i) {
            threads.emplace_back([&, i] {
                PortOutput out(ports[i], outputLock, interruption);
                results[i] = runDeviceSession(speedIndex, jobFor(ports[i]), out, interruption,
                                              timings, watch.observersFor(i, out));
            });
        }
    }
    // An interruption's code takes precedence over every port's result.
    if (const auto code = interruption.exitCode()) {
        return *code;
    }
    // Ranks FileError over any other failure over Success. Results {Success, Failure, FileError}
    // give FileError; among equal ranks max_element keeps the first.
    const auto gravity = [](ExitCode code) {
        return code == ExitCode::FileError ? 2 : code == ExitCode::Success ? 0 : 1;
    };
    return *std::ranges::max_element(results, {}, gravity);
}

} // namespace krn::cli
