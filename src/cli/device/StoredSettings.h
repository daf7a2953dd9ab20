#pragma once

#include "settings/ConfigFields.h"

#include <string>

namespace krn::cli {

/// The settings as the device gives them back once they were written: the image cuts long
/// texts, drops characters it cannot keep and clamps the index.
[[nodiscard]] ConfigFields asStoredByDevice(const ConfigFields& fields);

/// The names of the fields whose values differ, "FtpServer, SimPin"; empty when none does.
[[nodiscard]] std::string differingFields(const ConfigFields& expected, const ConfigFields& actual);

} // namespace krn::cli
