#pragma once

#include "util/ExitCode.h"

#include <CLI/CLI.hpp>

namespace krn::cli {

/// Adds new, show, set, encode, decode and diff; a chosen command stores its status in `result`.
void addFileCommands(CLI::App& app, ExitCode& result);

} // namespace krn::cli
