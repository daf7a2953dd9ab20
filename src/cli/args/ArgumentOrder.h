#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace krn::cli {

/// Lets a command's options come before the command's name, as many users type them:
/// "--port /dev/ttyUSB0 --speed 9600 connect" reads as "connect --port /dev/ttyUSB0 --speed 9600".
class ArgumentOrder {
public:
    /// The index of the first argument that is neither an option of one of the app's commands nor
    /// the value of such an option: where the command's name should be. Nothing when every
    /// argument is such an option, or when one of the app's own options (--help, --version), an
    /// unknown option or "--" comes first; the parser then says what is wrong.
    [[nodiscard]] static std::optional<std::size_t>
    commandWord(const CLI::App& app, const std::vector<std::string>& arguments);

    /// The arguments with the one at `index` moved to the front, the others in their order.
    [[nodiscard]] static std::vector<std::string> commandFirst(std::vector<std::string> arguments,
                                                               std::size_t index);
};

} // namespace krn::cli
