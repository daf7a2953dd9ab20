// krn570sim: an emulated terminal device on a pseudo-terminal.
#include "DeviceEmulator.h"
#include "LinePacer.h"
#include "PacedLine.h"
#include "PseudoTerminal.h"
#include "SimOptions.h"
#include "TerminalLink.h"

#include <atomic>
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>

namespace {

std::atomic<bool> g_stop{false};

void requestStop(int) {
    g_stop.store(true);
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

int runDevice(const krn::sim::SimOptions& options) {
    using namespace krn::sim;
    auto image = options.imageFile.empty() ? std::make_unique<ImageStore>()
                                           : std::make_unique<ImageStore>(options.imageFile);
    ExchangeLog log = options.logFile.empty() ? ExchangeLog() : ExchangeLog(options.logFile);
    DeviceClock clock = options.clockStart ? DeviceClock(*options.clockStart) : DeviceClock();
    PseudoTerminal terminal;
    const TerminalLink link(options.link, terminal.terminalPath());
    LinePacer pacer(options.baud);
    PacedLine line(terminal, pacer, g_stop);
    // The first line is the contract with whoever started us: flushed before any exchange.
    std::cout << terminal.terminalPath() << std::endl;
    DeviceEmulator device(
        DeviceParts{line, clock, *image, options.faults, log, options.signalLevel});
    device.run(g_stop);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    krn::sim::SimOptions options;
    if (const auto exitCode = krn::sim::parseOptions(argc, argv, options)) {
        return *exitCode;
    }
    installSignalHandlers();
    try {
        return runDevice(options);
    } catch (const std::exception& error) {
        std::cerr << "krn570sim: " << error.what() << '\n';
        return 1;
    }
}
