#pragma once

#include "util/ExitCode.h"

#include <CLI/CLI.hpp>

namespace krn::cli {

/// Adds connect, read, write, dump and signal; a chosen command stores its status in `result`.
void addDeviceCommands(CLI::App& app, ExitCode& result);

} // namespace krn::cli
