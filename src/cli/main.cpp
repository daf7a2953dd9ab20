#include "CommandArguments.h"
#include "CommandLine.h"
#include "DeviceCommands.h"
#include "ExitCode.h"
#include "PortsCommand.h"
#include "StandardOutput.h"
#include "files/FileCommands.h"
#include "provision/LedgerCommand.h"

#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
    using krn::cli::ExitCode;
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
        const int shown = app.exit(e);
        return shown == 0 ? 0 : static_cast<int>(ExitCode::Usage);
    }
    return static_cast<int>(krn::cli::finishStandardOutput(result));
}
