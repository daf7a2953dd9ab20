#pragma once

#include "util/ExitCode.h"
#include "protocol/ConfigImage.h"
#include "settings/SettingsFile.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace krn::cli {

/// File access for the commands of krn570ctl: each call does its work or tells the operator on
/// standard error, with the system's own texts, why it could not. The commands only decide the
/// exit code.
class FileReport {
public:
    /// The outcome's message for `path`, naming the file when the text does not, and the reason
    /// where the text gives none: "a.krn: Failed to open document. (a FIFO, not a settings file)".
    [[nodiscard]] static std::string text(const FileOutcome& outcome,
                                          const std::filesystem::path& path);
    /// Prints text() on standard error.
    static void print(const FileOutcome& outcome, const std::filesystem::path& path);

    /// A settings file opened as the program named on a command line opens it.
    [[nodiscard]] static std::optional<SettingsRecord>
    openSettings(const std::filesystem::path& path);

    /// Saves the settings file `path`, or to standard output for "-".
    [[nodiscard]] static bool saveSettings(const std::filesystem::path& path,
                                           SettingsRecord& record);

    /// A configuration image: refused unless the file holds exactly 16384 bytes.
    [[nodiscard]] static std::optional<image::Image> readImage(const std::filesystem::path& path);

    /// Writes `bytes` as the whole content of `path` (writeOutput), standard output for "-".
    [[nodiscard]] static bool writeBytes(const std::filesystem::path& path,
                                         std::span<const std::uint8_t> bytes);
};

} // namespace krn::cli
