#pragma once

#include "serial/SpeedTable.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <vector>

namespace krn::bench {

/// The benches' --baud: one of the line rates that a device knows.
inline void addRateOption(CLI::App& app, std::int32_t& rate) {
    app.add_option("--baud", rate, "Line rate")
        ->check(CLI::IsMember(std::vector<std::int32_t>(kSpeedTable.begin(), kSpeedTable.end())))
        ->capture_default_str();
}

} // namespace krn::bench
