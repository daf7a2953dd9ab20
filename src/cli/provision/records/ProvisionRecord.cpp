/*
 * Turns one device's outcome into a line of the CSV log or into a JSON object. Both take the
 * session's record, a result and message that depend on whether `skipped` is set, and each field's
 * value through shownValue(), so secrets follow showSecrets. csvHeader() and csvLine() must list
 * the columns in the same order, so a column added to one goes at the same place in the other.
 */
#include "provision/records/ProvisionRecord.h"

#include "files/FieldText.h"
#include "provision/records/CsvWriter.h"
#include "provision/records/SecretText.h"
#include "util/WallClock.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace krn::cli {
namespace {

std::string secondsText(double seconds) {
    char text[32];
    // Three decimals, so 1.5 seconds is written "1.500".
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

} // namespace

std::string ProvisionRecord::csvHeader() {
    std::string header = "started,port,by_id,device_clock,result,step,message,seconds,row";
    // The fields follow in Field order from 0, the same order csvLine() writes their values in.
    for (int i = 0; i < kFieldCount; ++i) {
        header += "," + std::string(fieldName(static_cast<Field>(i)));
    }
    return header + ",clock\n";
}

std::string ProvisionRecord::csvHeaderWithoutClock() {
    const std::string header = csvHeader();
    // rfind(',') finds the comma before "clock"; cutting there drops that column along with the
    // line end, which is then put back.
    return header.substr(0, header.rfind(',')) + "\n";
}

std::string ProvisionRecord::clockText() const {
    if (session.deviceClock.empty()) {
        return "";
    }
    return session.clockSynchronized ? "kept" : "not kept";
}

std::string ProvisionRecord::resultText() const {
    return skipped.empty() ? cli::resultText(code) : "skipped";
}

std::string ProvisionRecord::message() const {
    // A skip's message comes first, then empty for a success, else the session's failure message.
    return !skipped.empty() ? skipped : code == ExitCode::Success ? "" : session.message();
}

std::string ProvisionRecord::csvLine(bool showSecrets, bool clockColumn) const {
    const bool ok = code == ExitCode::Success;
    std::vector<std::string> columns{
        isoTime(started),
        port,
        byId,
        session.deviceClock,
        resultText(),
        ok ? "" : session.step,
        message(),
        secondsText(seconds),
        row ? std::to_string(*row) : "",
    };
    for (int i = 0; i < kFieldCount; ++i) {
        columns.push_back(shownValue(values, static_cast<Field>(i), showSecrets));
    }
    if (clockColumn) {
        columns.push_back(clockText());
    }
    return CsvWriter::line(columns);
}

nlohmann::ordered_json ProvisionRecord::toJson(bool showSecrets) const {
    nlohmann::ordered_json json = {{"started", isoTime(started)}};
    json.update(session.toJson(port, code, seconds));
    // A skip replaces the result and message that the session's JSON put in.
    if (!skipped.empty()) {
        json["result"] = resultText();
        json["message"] = jsonText(skipped);
    }
    json["byId"] = byId.empty() ? nlohmann::ordered_json() : jsonText(byId);
    json["row"] = row ? nlohmann::ordered_json(*row) : nlohmann::ordered_json();
    nlohmann::ordered_json written = FieldText::toJson(values);
    // Only the first kTextFieldCount fields are replaced by their shown text; the rest keep the
    // form FieldText::toJson gave them.
    for (int i = 0; i < kTextFieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        written[std::string(fieldName(field))] = jsonText(shownValue(values, field, showSecrets));
    }
    json["values"] = written;
    return json;
}

std::string ProvisionRecord::isoTime(std::chrono::system_clock::time_point time) {
    return wallClockText(time, WallClockStyle::Iso8601);
}

std::string ProvisionRecord::shownValue(const ConfigFields& fields, Field field, bool showSecrets) {
    return SecretText::shown(field, FieldText::value(fields, field), showSecrets);
}

} // namespace krn::cli
