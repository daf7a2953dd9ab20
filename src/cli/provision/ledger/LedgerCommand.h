#pragma once

#include "util/ExitCode.h"
#include "provision/ledger/Ledger.h"

#include <CLI/CLI.hpp>

namespace krn::cli {

/// Adds `ledger` and its verbs (status, list, release, retire, close, import, export), with which
/// an operator sees and mends the ledger of provisioning rows; the chosen verb stores its status in
/// `result`.
void addLedgerCommand(CLI::App& app, ExitCode& result);

/// Warns on standard error of the free rows of `ledger` that the values `file` just imported
/// no longer has: they would still go out.
void warnFreeNotInFile(const Ledger::Imported& imported, const std::string& file,
                       const std::string& ledger);

} // namespace krn::cli
