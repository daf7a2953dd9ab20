/*
 * Builds the krn570sim command line with CLI11 and parses it into SimOptions, then checks what
 * CLI11 cannot check itself. Fault texts are parsed by the options' FaultPlan and the clock text
 * by DeviceClock, and each failure is raised as a CLI11 validation error. That way it is printed
 * and exited like any other usage error. The link, image and log paths are copied into the options
 * only after everything parsed.
 */
#include "SimOptions.h"

#include "DeviceClock.h"
#include "Version.h"
#include "util/ExitCode.h"

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace krn::sim {

namespace {

// Lists each known fault as NAME or NAME=VALUE, padded so the help texts start at column 20. A
// 12-character name gets 8 spaces; a name of 20 or more characters gets a single space.
std::string faultHelp() {
    std::string text = "inject a failure (repeatable):";
    for (const FaultInfo& info : FaultPlan::known()) {
        std::string name(info.name);
        if (!info.value.empty()) {
            name += "=" + std::string(info.value);
        }
        text += "\n  " + name + std::string(name.size() < 20 ? 20 - name.size() : 1, ' ') +
                std::string(info.help);
    }
    return text;
}

constexpr const char* kDescription =
    "An emulated KRN570 terminal device on a pseudo-terminal. Prints the terminal's path as its "
    "first line; a host opens that path as its serial port. Ends on SIGINT or SIGTERM.\n"
    "Example: krn570sim --link /tmp/krn570 --image device.img --baud 38400 --fault "
    "write-sum-off";

} // namespace

std::optional<int> parseOptions(int argc, char** argv, SimOptions& options) {
    CLI::App app{kDescription, "krn570sim"};
    app.get_formatter()->column_width(28);
    app.set_version_flag("--version", std::string("krn570sim ") + kVersion);
    std::string link, imageFile, logFile, clock;
    std::vector<std::string> faults;
    app.add_option("--link", link, "make a symbolic link PATH to the terminal (removed on exit)")
        ->option_text("PATH");
    app.add_option("--image", imageFile,
                   "keep the configuration image in FILE (made with the default settings when "
                   "missing, rewritten after every image write)")
        ->option_text("FILE");
    // Left out, baud keeps the 0 from SimOptions and the line is not paced; a given rate must lie
    // between 1 and 4,000,000.
    app.add_option("--baud", options.baud,
                   "pace both directions at RATE bit/s, 10 bits a byte (default: no pacing)")
        ->option_text("RATE")
        ->check(CLI::Range(1, 4'000'000));
    app.add_option("--log", logFile, "append one line per exchange that the host sent to FILE")
        ->option_text("FILE");
    app.add_option("--trace", options.trace,
                   "record every byte of the line as the device sees it, with times and the "
                   "exchanges, in FILE ('-' for standard error)")
        ->option_text("FILE");
    app.add_flag("--trace-full", options.traceFull,
                 "show every byte of a block in the trace, not its first and last lines");
    app.add_option("--signal", options.signalLevel, "signal level in the indicator report")
        ->option_text("N")
        ->check(CLI::Range(0, 9));
    app.add_option("--clock", clock, "start the device clock at this time (default: PC time)")
        ->option_text("\"YYYY-MM-DD HH:MM\"");
    app.add_option("--fault", faults, faultHelp())->option_text("NAME[=N|TEXT]");
    try {
        app.parse(argc, argv);
        for (const std::string& fault : faults) {
            if (const auto error = options.faults.add(fault)) {
                throw CLI::ValidationError("--fault", *error);
            }
        }
        // An empty --clock leaves clockStart unset. Otherwise the parse result is assigned first
        // and then tested, so an unparsable text becomes a usage error.
        if (!clock.empty() && !(options.clockStart = DeviceClock::parse(clock))) {
            throw CLI::ValidationError("--clock", "'" + clock + "' is no time YYYY-MM-DD HH:MM");
        }
    } catch (const CLI::ParseError& error) {
        // CLI11's exit prints the help, version or error text and returns 0 for --help and
        // --version, so those end with Success and any other parse error ends with the usage code.
        return krn::exitStatus(app.exit(error) == 0 ? krn::ExitCode::Success
                                                    : krn::ExitCode::Usage);
    }
    options.link = link;
    options.imageFile = imageFile;
    options.logFile = logFile;
    return std::nullopt;
}

} // namespace krn::sim
