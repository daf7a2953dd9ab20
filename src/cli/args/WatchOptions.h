#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace krn::cli {

/// How a device command lets the line be watched: a trace to a file, the protocol's steps and
/// a transfer's progress on standard error.
struct WatchArguments {
    std::string trace;      ///< the trace file, "-" for standard error, empty for none
    bool traceFull = false; ///< every byte of a block in the trace, not its first and last lines
    bool verbose = false;   ///< each protocol step on standard error as it starts
};

/// Adds --trace, --trace-full and --verbose to a device command.
void addWatchOptions(CLI::App& command, WatchArguments& args);

} // namespace krn::cli
