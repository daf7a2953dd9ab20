/*
 * Holds the fourteen settings as thirteen text slots plus the fiscal memory type index, maps each
 * Field to its name and back by position, and fills in the values of a new document.
 */
#include "ConfigFields.h"

#include <cassert>

namespace krn {

namespace {

// Entry i is the name of the Field whose value is i, so the order here must follow the enum
// exactly.
constexpr std::array<std::string_view, kFieldCount> kNames{
    "ApnPassword", "ApnServer",   "ApnUserId", "PdpContext",      "FtpGetPath",
    "FtpPutPath",  "FtpPassword", "FtpServer", "FtpType",         "FtpUserName",
    "IspPassword", "IspUserId",   "SimPin",    "FiscalMemoryType"};

} // namespace

// Texts not set here, such as FtpServer or the FTP paths, stay empty.
ConfigFields ConfigFields::defaults() {
    ConfigFields fields;
    fields.text(Field::ApnPassword) = "vmlt";
    fields.text(Field::ApnServer) = "internet";
    fields.text(Field::ApnUserId) = "agynzw";
    fields.text(Field::PdpContext) = R"(+CGDCONT=1,"IP","internet")";
    fields.text(Field::FtpType) = "I";
    fields.text(Field::SimPin) = "9274";
    fields.FiscalMemoryType = 0;
    return fields;
}

std::string& ConfigFields::text(Field field) {
    assert(field != Field::FiscalMemoryType);
    // at() throws std::out_of_range for FiscalMemoryType (index 13 of thirteen slots) even where
    // the assert is compiled out.
    return texts.at(static_cast<std::size_t>(field));
}

const std::string& ConfigFields::text(Field field) const {
    assert(field != Field::FiscalMemoryType);
    return texts.at(static_cast<std::size_t>(field));
}

std::string_view fieldName(Field field) {
    return kNames.at(static_cast<std::size_t>(field));
}

// Linear, case-sensitive exact match: "apnpassword" gives nullopt.
std::optional<Field> fieldByName(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) {
            return static_cast<Field>(i);
        }
    }
    return std::nullopt;
}

} // namespace krn
