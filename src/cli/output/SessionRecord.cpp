/*
 * Turns a session's facts into one JSON object whose fixed keys always come first and in the same
 * order, followed by the job's own results. Every text passes through jsonText, so any bytes give
 * valid UTF-8.
 */
#include "output/SessionRecord.h"

#include "files/FieldText.h"

#include <cmath>

namespace krn::cli {

std::string SessionRecord::message() const {
    // Only the first failure is reported; later ones stay in failures.
    return failures.empty() ? std::string{} : failures.front();
}

nlohmann::ordered_json SessionRecord::toJson(const std::string& port, ExitCode code,
                                             double seconds) const {
    const bool ok = code == ExitCode::Success;
    // Seconds are rounded to milliseconds, so 1.23456 becomes 1.235. Step and message are null on
    // success.
    nlohmann::ordered_json json = {
        {"port", jsonText(port)},
        {"result", resultText(code)},
        {"step", ok || step.empty() ? nlohmann::ordered_json() : jsonText(step)},
        {"message", ok ? nlohmann::ordered_json() : jsonText(message())},
        {"deviceClock", deviceClock.empty() ? nlohmann::ordered_json() : jsonText(deviceClock)},
        {"clockSynchronized", clockSynchronized},
        {"seconds", std::round(seconds * 1000.0) / 1000.0},
    };
    // update replaces a fixed key when the job's results use the same name.
    json.update(results);
    return json;
}

const char* resultText(ExitCode code) {
    return code == ExitCode::Success ? "ok" : "failed";
}

nlohmann::ordered_json jsonText(const std::string& bytes) {
    return FieldText::utf8FromLatin1(bytes);
}

} // namespace krn::cli
