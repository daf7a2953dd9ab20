/*
 * Builds the parser, which requires exactly one subcommand, and registers each command group with
 * a shared result that the chosen command sets. It then parses and turns the outcome into the exit
 * status. finishStandardOutput can still turn a success into a failure when standard output could
 * not be written.
 */
#include "args/CommandArguments.h"
#include "args/ParseCommandLine.h"
#include "device/AddDeviceCommands.h"
#include "device/PortsCommand.h"
#include "files/AddFileCommands.h"
#include "output/StandardOutput.h"
#include "provision/ledger/LedgerCommand.h"
#include "util/ExitCode.h"

#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
    using krn::ExitCode;
    krn::cli::prepareStandardStreams();
    CLI::App app{"krn570ctl: settings files and devices of the KRN570 terminal from a shell"};
    app.require_subcommand(1, 1);
    ExitCode result = ExitCode::Success;
    krn::cli::addFileCommands(app, result);
    krn::cli::addDeviceCommands(app, result);
    krn::cli::addPortsCommand(app, result);
    krn::cli::addLedgerCommand(app, result);
    try {
        const krn::cli::CommandArguments arguments(argc, argv);
        krn::cli::parseCommandLine(app, arguments.count(), arguments.values());
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help or the error and returns 0 for a help request. So help ends in
        // success, and a real parse error ends in Usage.
        const int shown = app.exit(e);
        return krn::exitStatus(shown == 0 ? ExitCode::Success : ExitCode::Usage);
    }
    return krn::exitStatus(krn::cli::finishStandardOutput(result));
}
