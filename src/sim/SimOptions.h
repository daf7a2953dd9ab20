#pragma once

#include "FaultPlan.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace krn::sim {

/// The command line of krn570sim.
struct SimOptions {
    std::filesystem::path link;      ///< a symbolic link to the terminal, empty for none
    std::filesystem::path imageFile; ///< where the image is kept, empty for memory only
    std::filesystem::path logFile;   ///< where the host's exchanges are recorded, empty for none
    std::string trace;               ///< the device side's trace, "-" for standard error
    bool traceFull = false;          ///< every byte of a block in the trace
    std::int32_t baud = 0;           ///< the line rate to pace at, 0 for no pacing
    int signalLevel = 3;
    std::optional<std::time_t> clockStart; ///< the clock's start, else the PC's local time
    FaultPlan faults;
};

/// Parses the command line. The exit code when the program should end now (after --help, or
/// with 2 after a usage error, both already printed), otherwise nothing.
[[nodiscard]] std::optional<int> parseOptions(int argc, char** argv, SimOptions& options);

} // namespace krn::sim
