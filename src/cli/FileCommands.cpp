#include "FileCommands.h"

namespace krn::cli {

void addFileCommands(CLI::App& /*app*/, ExitCode& /*result*/) {}

} // namespace krn::cli
