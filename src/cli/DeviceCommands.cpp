#include "DeviceCommands.h"

namespace krn::cli {

void addDeviceCommands(CLI::App& /*app*/, ExitCode& /*result*/) {}

} // namespace krn::cli
