/*
 * Turns one device's provisioning result into a line of the CSV audit log and into JSON. The
 * header and each line share one column order: nine fixed columns, then one per Field in enum
 * order. The four secret fields are masked to all but their last character unless showSecrets is
 * given.
 */
#include "ProvisionRecord.h"

#include "FieldText.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace krn::cli {
namespace {

bool isSecret(Field field) {
    return field == Field::SimPin || field == Field::ApnPassword || field == Field::FtpPassword ||
           field == Field::IspPassword;
}

// 1234 becomes ***4; an empty or one-character value stays as it is.
std::string masked(std::string text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        text[i] = '*';
    }
    return text;
}

// Quoted when it holds a comma, quote or line end, with inner quotes doubled: a"b becomes "a""b".
std::string csvField(const std::string& text) {
    // Blanks at either end are quoted too, so that no reader trims them away.
    if (text.find_first_of(",\"\r\n") == std::string::npos &&
        (text.empty() || (text.front() != ' ' && text.back() != ' '))) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

std::string secondsText(double seconds) {
    char text[32];
    // Three decimals: 12.3456 gives 12.346.
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

} // namespace

std::string ProvisionRecord::csvHeader() {
    // Must stay in the order of csvLine's columns, or every value lands under the wrong name.
    std::string header = "started,port,by_id,device_clock,result,step,message,seconds,row";
    for (int i = 0; i < kFieldCount; ++i) {
        header += "," + std::string(fieldName(static_cast<Field>(i)));
    }
    return header + "\n";
}

// Step and message are left empty on success, and row is left empty when the device had no
// values-file row.
std::string ProvisionRecord::csvLine(bool showSecrets) const {
    const bool ok = code == ExitCode::Success;
    const std::vector<std::string> columns{
        isoTime(started),
        port,
        byId,
        session.deviceClock,
        resultText(code),
        ok ? "" : session.step,
        ok ? "" : session.message(),
        secondsText(seconds),
        row ? std::to_string(*row) : "",
    };
    std::string line;
    for (const std::string& column : columns) {
        line += (line.empty() ? "" : ",") + csvField(column);
    }
    for (int i = 0; i < kFieldCount; ++i) {
        line += "," + csvField(shownValue(values, static_cast<Field>(i), showSecrets));
    }
    return line + "\n";
}

nlohmann::ordered_json ProvisionRecord::toJson(bool showSecrets) const {
    nlohmann::ordered_json json = {{"started", isoTime(started)}};
    json.update(session.toJson(port, code, seconds));
    // An empty by-id name becomes null rather than an empty string.
    json["byId"] = byId.empty() ? nlohmann::ordered_json() : jsonText(byId);
    json["row"] = row ? nlohmann::ordered_json(*row) : nlohmann::ordered_json();
    nlohmann::ordered_json written = FieldText::toJson(values);
    // The first kTextFieldCount fields are overwritten with their shown text, so secrets are
    // masked here too.
    for (int i = 0; i < kTextFieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        written[std::string(fieldName(field))] = jsonText(shownValue(values, field, showSecrets));
    }
    json["values"] = written;
    return json;
}

std::string ProvisionRecord::isoTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // strftime writes the offset as +0100; ISO 8601's extended form, which the date has, wants
    // +01:00.
    std::string iso = text;
    // +0100 becomes +01:00: the colon goes before the last two characters.
    iso.insert(iso.size() - 2, ":");
    return iso;
}

std::string ProvisionRecord::shownValue(const ConfigFields& fields, Field field, bool showSecrets) {
    const std::string value = FieldText::value(fields, field);
    return isSecret(field) && !showSecrets ? masked(value) : value;
}

} // namespace krn::cli
