/*
 * Checks setting texts against what the device's configuration image keeps: the length limit and
 * the bytes that survive cleaning. It phrases each loss as a message. problems works on one field.
 * first stops the device write command at the first problem found. warnings and warnAssigned turn
 * the same messages into warnings for the fields the set command changed.
 */
#include "files/DeviceLimits.h"

#include "protocol/ConfigImage.h"

#include <algorithm>
#include <cstdint>

namespace krn::cli {

namespace {

bool deviceKeeps(char c) {
    return image::survivesCleaning(static_cast<std::uint8_t>(c));
}

} // namespace

std::vector<std::string> DeviceLimits::problems(const ConfigFields& fields, Field field) {
    // FiscalMemoryType is not a text and has no limits to check here.
    if (field == Field::FiscalMemoryType) {
        return {};
    }
    const std::string name(fieldName(field));
    const std::string& text = fields.text(field);
    std::vector<std::string> found;
    // Both checks run, so one field can yield two messages, the length one first.
    if (text.size() > image::kMaxTextLength) {
        found.push_back(name + " is " + std::to_string(text.size()) +
                        " bytes long; the device keeps only the first " +
                        std::to_string(image::kMaxTextLength) + ".");
    }
    // Only the first dropped byte matters: the message counts the bytes before it. For "ab\x01c"
    // that is 2, so "it ends after its first 2 bytes."
    const auto lost = std::find_if_not(text.begin(), text.end(), deviceKeeps);
    if (lost != text.end()) {
        // The first dropped byte decides the wording, above 127 or a control character, even if
        // later ones differ.
        const bool high = static_cast<std::uint8_t>(*lost) > 127;
        const auto kept = lost - text.begin();
        found.push_back(name + " holds " + (high ? "bytes above 127" : "control characters") +
                        ", which the device drops: read back, " +
                        (kept == 0 ? std::string("it is empty.")
                         : kept == 1
                             ? std::string("it ends after its first byte.")
                             : "it ends after its first " + std::to_string(kept) + " bytes."));
    }
    return found;
}

std::optional<DeviceLimits::Problem> DeviceLimits::first(const ConfigFields& fields) {
    for (int i = 0; i < kFieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        if (auto found = problems(fields, field); !found.empty()) {
            // Fields are scanned in order; the first field with any problem wins, with its first
            // message.
            return Problem{field, std::move(found.front())};
        }
    }
    return std::nullopt;
}

std::vector<std::string> DeviceLimits::warnings(const ConfigFields& fields, Field field) {
    std::vector<std::string> found = problems(fields, field);
    for (std::string& text : found) {
        text.insert(0, "Warning: ");
    }
    return found;
}

void DeviceLimits::warnAssigned(const ConfigFields& fields,
                                const std::vector<std::string>& assignments, std::ostream& out) {
    std::vector<Field> named;
    for (const std::string& assignment : assignments) {
        // The name is the text before '=', or the whole string when it has none. Unknown names get
        // no warning.
        const auto field = fieldByName(assignment.substr(0, assignment.find('=')));
        // A field assigned several times is warned about once, with its final value.
        if (field && std::find(named.begin(), named.end(), *field) == named.end()) {
            named.push_back(*field);
            for (const std::string& warning : warnings(fields, *field)) {
                out << warning << '\n';
            }
        }
    }
}

} // namespace krn::cli
