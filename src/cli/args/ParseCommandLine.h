#pragma once

#include <CLI/CLI.hpp>

namespace krn::cli {

/// Parses krn570ctl's command line into `app` (its commands already added): names the program,
/// adds --version and --help-all, lets a command's options come before its name, and answers a
/// word that is no command with the nearest one. Throws CLI::ParseError as App::parse does.
void parseCommandLine(CLI::App& app, int argc, const char* const* argv);

} // namespace krn::cli
