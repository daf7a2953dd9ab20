#pragma once

#include "util/ExitCode.h"

#include <CLI/CLI.hpp>

namespace krn::cli {

/// Adds ports: the serial ports of the machine, one a line or as JSON.
void addPortsCommand(CLI::App& app, ExitCode& result);

} // namespace krn::cli
