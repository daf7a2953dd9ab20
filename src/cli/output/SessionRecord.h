#pragma once

#include "util/ExitCode.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace krn::cli {

/// What one device's session came to, kept for machines: the --json objects and the
/// provisioning log read it, where a person reads the lines that the session prints.
struct SessionRecord {
    /// The device's clock before it was set, "2005-03-06 09:15"; empty when it was never read.
    std::string deviceClock;
    /// True when the clock read back after the set equals the time written.
    bool clockSynchronized = false;
    /// The step under way ("open", "connection", "image write"...); after a failure, the one
    /// that failed.
    std::string step;
    /// Every failure line, as printed, without the port.
    std::vector<std::string> failures;
    /// What the job found: the speed, the file written, the signal levels...
    nlohmann::ordered_json results = nlohmann::ordered_json::object();

    /// The first failure line: the system's text and its reason; empty when none.
    [[nodiscard]] std::string message() const;

    /// One object: port, result ("ok" or "failed"), step and message (null when it succeeded),
    /// the device clock, the seconds the session took, then what the job found.
    [[nodiscard]] nlohmann::ordered_json toJson(const std::string& port, ExitCode code,
                                                double seconds) const;
};

/// "ok" or "failed", as the records say it.
[[nodiscard]] const char* resultText(ExitCode code);

/// A JSON value of bytes that may not be UTF-8 (a port path, a device's reply): each byte above
/// 127 is taken as the Latin-1 character of its value, so nothing is lost and the output stays
/// valid.
[[nodiscard]] nlohmann::ordered_json jsonText(const std::string& bytes);

} // namespace krn::cli
