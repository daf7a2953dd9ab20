#pragma once

#include "args/ExitCode.h"

#include <CLI/CLI.hpp>

namespace krn::cli {

/// Adds `ledger` and its verbs (status, list, release, import, export), with which an operator
/// sees and mends the ledger of provisioning rows; the chosen verb stores its status in
/// `result`.
void addLedgerCommand(CLI::App& app, ExitCode& result);

} // namespace krn::cli
