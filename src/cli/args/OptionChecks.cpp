/*
 * Builds CLI11 validators that read a value as a whole decimal number and say in words why it is
 * refused. The speed check also lists every rate of the speed table in ascending order.
 */
#include "args/OptionChecks.h"

#include "serial/SpeedTable.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>

namespace krn::cli {

namespace {

std::optional<long long> wholeNumber(const std::string& text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "", "12x", " 12" and "+12" are refused, and so is a number
    // beyond long long, which from_chars reports as an error.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string rates() {
    // The table keeps the order of the configurator's list, which is not quite ascending.
    auto sorted = kSpeedTable;
    std::ranges::sort(sorted);
    std::string list;
    for (const std::int32_t rate : sorted) {
        list += (list.empty() ? "" : ", ") + std::to_string(rate);
    }
    return list;
}

} // namespace

CLI::Validator OptionChecks::wholeNumberFrom(int least) {
    return CLI::Validator(
        [least](std::string& text) -> std::string {
            const auto value = wholeNumber(text);
            if (!value) {
                return "'" + text + "' is not a whole number";
            }
            // An empty string accepts the value; any other text is the message CLI11 shows.
            if (*value < least) {
                return text + " is too small: give " + std::to_string(least) + " or more";
            }
            // The bound is int's maximum, so "3000000000" is too large even though it fits in long
            // long.
            if (*value > std::numeric_limits<int>::max()) {
                return text + " is too large: give at most " +
                       std::to_string(std::numeric_limits<int>::max());
            }
            return {};
        },
        "");
}

CLI::Validator OptionChecks::lineSpeed() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const auto value = wholeNumber(text);
            // The range is checked before the cast, so a value outside int32 is refused rather
            // than wrapped into a rate of the table.
            if (value && *value >= 0 && *value <= std::numeric_limits<std::int32_t>::max() &&
                speedIndexOf(static_cast<std::int32_t>(*value))) {
                return {};
            }
            return "'" + text + "' is not a line speed: give one of " + rates();
        },
        "");
}

} // namespace krn::cli
