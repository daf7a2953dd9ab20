#pragma once

#include "args/WatchOptions.h"
#include "protocol/ProtocolTimings.h"
#include "util/ExitCode.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace krn::cli {

/// What `provision` is told beyond the options of every device command.
struct ProvisionArguments {
    std::string base;
    std::vector<std::string> assignments;
    std::string values;
    std::string key;                 ///< the column that names each row; empty: the first
    std::vector<std::string> shared; ///< columns of `values` whose values may repeat
    std::string ledger; ///< a file or a connection string; empty: KRN570_LEDGER, or the machine's
    bool watch = false;
    std::vector<std::string> watchDirectories;
    int count = 0;
    std::string log = "provision-log.csv";
    bool logSecrets = false;
    bool skipProvisioned = false; ///< read each device first; leave one alone that holds a done row
};

/// Adds provision's own arguments to its command, which already has those of every device
/// command (--port, --speed, --json, --trace...).
[[nodiscard]] std::shared_ptr<ProvisionArguments> addProvisionOptions(CLI::App& command);

/// Checks everything that can be checked before a device is touched (the base file, every
/// assignment, every row of the values, the log, the directories to watch, the traces of
/// `ports`), then runs the station. Without a watch, `ports` must name at least one port.
[[nodiscard]] ExitCode runProvision(const ProvisionArguments& args,
                                    const std::vector<std::string>& ports, std::int32_t speedIndex,
                                    bool json, const WatchArguments& lineArgs,
                                    const ProtocolTimings& timings = {});

} // namespace krn::cli
