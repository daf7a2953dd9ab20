// Any command-line words (separated by NUL bytes) as the NAME=VALUE assignments of
// `krn570ctl set`, applied one after the other to the settings of a new document, then printed
// as `show --json` prints them and stored as the settings file that `set` writes.
// A refused assignment changes nothing and says why; an accepted one holds its value, and
// assigning the value that `show` prints changes nothing; the warnings never fail; the JSON is
// valid UTF-8 (an invalid string would throw) and gives back every byte of every text and the
// index; the stored file loads back as the same settings.
#include "files/DeviceLimits.h"
#include "files/FieldText.h"
#include "FuzzInput.h"
#include "settings/SettingsFile.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

namespace {

using krn::fuzz::check;

/// The Latin-1 bytes of a UTF-8 text; nothing when a character lies beyond U+00FF or the text
/// is no UTF-8.
std::optional<std::string> latin1FromUtf8(const std::string& utf8) {
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        if (lead < 0x80) {
            bytes += static_cast<char>(lead);
        } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < utf8.size() &&
                   (static_cast<std::uint8_t>(utf8[i + 1]) & 0xC0) == 0x80) {
            bytes += static_cast<char>(((lead & 0x03) << 6) |
                                       (static_cast<std::uint8_t>(utf8[++i]) & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

void checkJson(const krn::ConfigFields& fields) {
    const std::string printed = krn::cli::FieldText::toJson(fields).dump(2);
    const auto parsed = nlohmann::ordered_json::parse(printed);
    check(parsed.size() == krn::kFieldCount);
    for (int i = 0; i < krn::kTextFieldCount; ++i) {
        const auto field = static_cast<krn::Field>(i);
        const auto& value = parsed.at(std::string(krn::fieldName(field)));
        check(latin1FromUtf8(value.get<std::string>()) == fields.text(field));
    }
    check(parsed.at("FiscalMemoryType").get<std::int64_t>() == fields.FiscalMemoryType);
}

void checkStored(const krn::ConfigFields& fields) {
    krn::SettingsRecord record = krn::SettingsRecord::newDocument();
    record.fields = fields;
    std::ostringstream out;
    krn::StoreSettings(out, record);
    std::istringstream in(out.str());
    krn::SettingsRecord loaded;
    check(krn::LoadSettings(in, loaded) == krn::LoadStatus::Ok && loaded.fields == fields);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using krn::cli::FieldText;
    krn::ConfigFields fields = krn::ConfigFields::defaults();
    std::vector<std::string> accepted;
    for (const auto word : krn::fuzz::split({data, size}, std::string_view("\0", 1))) {
        const std::string assignment = krn::fuzz::textOf(word);
        const krn::ConfigFields before = fields;
        if (const auto error = FieldText::assign(fields, assignment)) {
            check(fields == before && !error->empty());
            continue;
        }
        accepted.push_back(assignment);
        const auto equals = assignment.find('=');
        const auto field = krn::fieldByName(std::string_view(assignment).substr(0, equals));
        check(field.has_value());
        const std::string shown = FieldText::value(fields, *field);
        if (*field != krn::Field::FiscalMemoryType) {
            check(shown == assignment.substr(equals + 1));
        }
        const krn::ConfigFields assigned = fields;
        check(!FieldText::assign(fields, assignment.substr(0, equals + 1) + shown) &&
              fields == assigned);
    }
    std::ostringstream warnings;
    krn::cli::DeviceLimits::warnAssigned(fields, accepted, warnings);
    checkJson(fields);
    checkStored(fields);
    return 0;
}
