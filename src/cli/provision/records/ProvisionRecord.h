#pragma once

#include "util/ExitCode.h"
#include "output/SessionRecord.h"
#include "settings/ConfigFields.h"

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace krn::cli {

/// What one device of a provisioning run came to: a line of the audit log and, with --json, an
/// object with the same fields; secrets are shown as SecretText does.
struct ProvisionRecord {
    std::chrono::system_clock::time_point started;
    std::string port;
    std::string byId; ///< the /dev/serial/by-id name of the port; empty when it has none
    ExitCode code = ExitCode::Failure;
    SessionRecord session;
    double seconds = 0;
    std::optional<std::size_t> row; ///< the row of the values file, from 1
    ConfigFields values;            ///< as they were written; as read when skipped
    /// Why the device was left alone, holding a row that went out to it before: its result is
    /// then "skipped" and this its message. Empty for a device that was provisioned or failed.
    std::string skipped;

    /// The names of the log's columns, as its first line. The last, `clock`, says whether the
    /// device's clock kept the time set: "kept", "not kept", or empty when it was never read.
    [[nodiscard]] static std::string csvHeader();
    /// The header of a log that an earlier krn570ctl began, without the clock's column: its
    /// lines keep its layout.
    [[nodiscard]] static std::string csvHeaderWithoutClock();
    /// One line of the log, with its line end, quoted as RFC 4180 does; the clock's column
    /// only when the log has it.
    [[nodiscard]] std::string csvLine(bool showSecrets, bool clockColumn = true) const;
    /// The clock's column: "kept", "not kept", or empty.
    [[nodiscard]] std::string clockText() const;
    [[nodiscard]] nlohmann::ordered_json toJson(bool showSecrets) const;
    /// "ok", "failed" or "skipped".
    [[nodiscard]] std::string resultText() const;
    /// The failure's or the skip's message; empty for a device that was provisioned.
    [[nodiscard]] std::string message() const;

    /// ISO 8601 local time with its offset: 2026-12-13T09:15:02+01:00.
    [[nodiscard]] static std::string isoTime(std::chrono::system_clock::time_point time);
    /// A field's value as records show it.
    [[nodiscard]] static std::string shownValue(const ConfigFields& fields, Field field,
                                                bool showSecrets);
};

} // namespace krn::cli
