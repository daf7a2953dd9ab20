#pragma once

#include "settings/ConfigFields.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace krn::cli {

/// What the device keeps of a text: a settings file takes any bytes of any length, the device's
/// 64-byte slots do not.
class DeviceLimits {
public:
    /// What the device would not keep of one field's value, each a sentence ("SimPin is 70
    /// bytes long; ..."); none for FiscalMemoryType or a text the device keeps.
    [[nodiscard]] static std::vector<std::string> problems(const ConfigFields& fields, Field field);

    /// The first field, in the file's order, whose value the device would not keep whole, and
    /// the first of its problems; nothing when the device keeps every one.
    struct Problem {
        Field field;
        std::string text;
    };
    [[nodiscard]] static std::optional<Problem> first(const ConfigFields& fields);

    /// The problems as warnings.
    [[nodiscard]] static std::vector<std::string> warnings(const ConfigFields& fields, Field field);

    /// Writes the warnings of every field named in the NAME=VALUE assignments (each field once)
    /// for the values that `fields` now holds.
    static void warnAssigned(const ConfigFields& fields,
                             const std::vector<std::string>& assignments, std::ostream& out);
};

} // namespace krn::cli
