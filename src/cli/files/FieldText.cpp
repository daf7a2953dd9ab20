/*
 * Converts settings fields between their stored form and the text that krn570ctl prints and
 * accepts. Text fields are raw bytes kept in ConfigFields. FiscalMemoryType is an int32 index: it
 * is the one field printed without quotes, written as a JSON number and parsed with range checks.
 * value and quoted serve plain and diff output, toJson passes texts through utf8FromLatin1, and
 * assign applies one NAME=VALUE and returns an error text or nothing.
 */
#include "files/FieldText.h"

#include <charconv>

namespace krn::cli {

namespace {

// Joins every field name with ", " in enum order, for the unknown-field message.
std::string knownNames() {
    std::string names;
    for (int i = 0; i < kFieldCount; ++i) {
        names += (i == 0 ? "" : ", ") + std::string(fieldName(static_cast<Field>(i)));
    }
    return names;
}

// The whole text must be one decimal int32. from_chars refuses '+', spaces and values out of
// range, and a trailing byte leaves end short. So "12x", "" and "2147483648" all give nullopt,
// while "-7" gives -7.
std::optional<std::int32_t> parseIndex(std::string_view text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string FieldText::value(const ConfigFields& fields, Field field) {
    if (field == Field::FiscalMemoryType) {
        return std::to_string(fields.FiscalMemoryType);
    }
    return fields.text(field);
}

std::string FieldText::quoted(const ConfigFields& fields, Field field) {
    const std::string text = value(fields, field);
    return field == Field::FiscalMemoryType ? text : '"' + text + '"';
}

nlohmann::ordered_json FieldText::toJson(const ConfigFields& fields) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // ordered_json keeps insertion order, so the text fields come out in enum order and
    // FiscalMemoryType comes last.
    for (int i = 0; i < kTextFieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        json[std::string(fieldName(field))] = utf8FromLatin1(fields.text(field));
    }
    json[std::string(fieldName(Field::FiscalMemoryType))] = fields.FiscalMemoryType;
    return json;
}

std::string FieldText::utf8FromLatin1(std::string_view bytes) {
    std::string utf8;
    utf8.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        // Each byte becomes the code point of the same value: bytes below 0x80 are kept as they
        // are, others become two bytes. For example, 0xE9 gives 0xC3 0xA9 and 0xFF gives 0xC3
        // 0xBF.
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::optional<std::string> FieldText::assign(ConfigFields& fields, std::string_view assignment) {
    // The split is at the first '=', so a value may itself contain '='. For example, "Name=a=b"
    // sets "a=b".
    const auto equals = assignment.find('=');
    if (equals == std::string_view::npos) {
        return "expected NAME=VALUE, got '" + std::string(assignment) + "'";
    }
    const std::string_view name = assignment.substr(0, equals);
    const std::string_view value = assignment.substr(equals + 1);
    const auto field = fieldByName(name);
    if (!field) {
        return "unknown field '" + std::string(name) + "'; the fields are " + knownNames();
    }
    if (*field != Field::FiscalMemoryType) {
        // A text field takes the value's bytes as given, of any length and possibly empty. The
        // device's limits are not checked here.
        fields.text(*field) = value;
        return std::nullopt;
    }
    const auto index = parseIndex(value);
    if (!index) {
        return "FiscalMemoryType takes a whole number from -2147483648 to 2147483647, got '" +
               std::string(value) + "'";
    }
    fields.FiscalMemoryType = *index;
    return std::nullopt;
}

} // namespace krn::cli
