#pragma once

#include <CLI/CLI.hpp>

namespace krn::cli {

/// Checks of option values that say in words what is wrong with a value, where CLI11's own
/// would print a number's whole range or only the value.
class OptionChecks {
public:
    /// A whole number of at least `least`.
    [[nodiscard]] static CLI::Validator wholeNumberFrom(int least);

    /// A rate of the speed table, in bit/s.
    [[nodiscard]] static CLI::Validator lineSpeed();
};

} // namespace krn::cli
