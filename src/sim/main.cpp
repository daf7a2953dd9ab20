// krn570sim: an emulated terminal device on a pseudo-terminal.
#include "DeviceEmulator.h"
#include "LinePacer.h"
#include "ObservedLine.h"
#include "PacedLine.h"
#include "PseudoTerminal.h"
#include "SimOptions.h"
#include "TerminalLink.h"
#include "Version.h"
#include "trace/LineTrace.h"
#include "util/ExitCode.h"

#include <atomic>
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Set by SIGINT or SIGTERM, and read by the paced line's sends and by the device's run.
std::atomic<bool> g_stop{false};

void requestStop(int) {
    g_stop.store(true);
}

// sa_flags stays zero, so no SA_RESTART. SIGPIPE is ignored, so a write to a closed peer fails
// with an error instead of ending the process.
void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// No --trace means no trace. A sink that cannot be opened throws, and main reports it as a
// failure.
std::unique_ptr<krn::LineTrace> openTrace(const krn::sim::SimOptions& options) {
    if (options.trace.empty()) {
        return nullptr;
    }
    std::string error;
    std::unique_ptr<krn::TraceSink> sink = krn::TraceSink::open(options.trace, error);
    if (!sink) {
        throw std::runtime_error("cannot open the trace " + error);
    }
    return std::make_unique<krn::LineTrace>(
        std::move(sink), krn::LineTrace::Options{std::string("krn570sim ") + krn::kVersion,
                                                 "device", "", options.traceFull});
}

std::string pacing(std::int32_t baud) {
    return baud > 0 ? "pseudo-terminal paced at " + std::to_string(baud) + " bit/s"
                    : "pseudo-terminal, not paced";
}

int runDevice(const krn::sim::SimOptions& options) {
    using namespace krn::sim;
    // Without --image the image is kept in memory only.
    auto image = options.imageFile.empty() ? std::make_unique<ImageStore>()
                                           : std::make_unique<ImageStore>(options.imageFile);
    ExchangeLog log = options.logFile.empty() ? ExchangeLog() : ExchangeLog(options.logFile);
    DeviceClock clock = options.clockStart ? DeviceClock(*options.clockStart) : DeviceClock();
    PseudoTerminal terminal;
    const TerminalLink link(options.link, terminal.terminalPath());
    LinePacer pacer(options.baud);
    PacedLine paced(terminal, pacer, g_stop);
    const std::unique_ptr<krn::LineTrace> trace = openTrace(options);
    // Only when tracing is the paced line wrapped in an observer. trace is declared before
    // observed, so it is destroyed after the line that reports to it.
    std::optional<ObservedLine> observed;
    if (trace) {
        trace->opened(terminal.terminalPath(), pacing(options.baud));
        observed.emplace(paced, *trace);
        log.copyTo(*trace);
    }
    DeviceLine& line = observed ? static_cast<DeviceLine&>(*observed) : paced;
    // The first line is the contract with whoever started us: flushed before any exchange.
    std::cout << terminal.terminalPath() << std::endl;
    DeviceEmulator device(
        DeviceParts{line, clock, *image, options.faults, log, options.signalLevel});
    device.run(g_stop);
    return krn::exitStatus(krn::ExitCode::Success);
}

} // namespace

int main(int argc, char** argv) {
    krn::sim::SimOptions options;
    // Parsing comes before the signal handlers; help, version or a usage error returns its code at
    // once.
    if (const auto exitCode = krn::sim::parseOptions(argc, argv, options)) {
        return *exitCode;
    }
    installSignalHandlers();
    try {
        return runDevice(options);
    } catch (const std::exception& error) {
        std::cerr << "krn570sim: " << error.what() << '\n';
        return krn::exitStatus(krn::ExitCode::Failure);
    }
}
