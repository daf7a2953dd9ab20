#pragma once

#include <string>
#include <vector>

namespace krn::test {

/// The long options ("--port") that a program's help text names, each once, in order.
[[nodiscard]] std::vector<std::string> longOptions(const std::string& help);

/// The command names that krn570ctl's help lists under "Subcommands:".
[[nodiscard]] std::vector<std::string> commandNames(const std::string& help);

/// The whole content of a text file of the source tree, such as "data/krn570ctl.bash".
[[nodiscard]] std::string sourceFile(const std::string& relativePath);

} // namespace krn::test
