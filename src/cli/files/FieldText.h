#pragma once

#include "settings/ConfigFields.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace krn::cli {

/// The settings as krn570ctl shows and takes them. Texts are bytes: printed as they are, and in
/// JSON each byte is the Latin-1 character of its value, so any byte survives.
class FieldText {
public:
    /// The value of one field: the text's bytes, or the index in decimal.
    [[nodiscard]] static std::string value(const ConfigFields& fields, Field field);

    /// The value as a diff shows it: a text in double quotes, so that an empty one shows.
    [[nodiscard]] static std::string quoted(const ConfigFields& fields, Field field);

    /// One object, the fourteen names in settings order; texts as strings, the index a number.
    [[nodiscard]] static nlohmann::ordered_json toJson(const ConfigFields& fields);

    /// Latin-1 bytes as UTF-8.
    [[nodiscard]] static std::string utf8FromLatin1(std::string_view bytes);

    /// Applies one "NAME=VALUE"; the error message when the name or the value is not valid.
    [[nodiscard]] static std::optional<std::string> assign(ConfigFields& fields,
                                                           std::string_view assignment);
};

} // namespace krn::cli
