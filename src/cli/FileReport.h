#pragma once

#include "ExitCode.h"
#include "protocol/ConfigImage.h"
#include "settings/SettingsFile.h"

#include <filesystem>
#include <optional>
#include <span>

namespace krn::cli {

/// File access for the commands of krn570ctl: each call does its work or tells the operator on
/// standard error, with the system's own texts, why it could not. The commands only decide the
/// exit code.
class FileReport {
public:
    /// Prints the outcome's message for `path`, naming the file when the text does not.
    static void print(const FileOutcome& outcome, const std::filesystem::path& path);

    /// A settings file opened as the program named on a command line opens it.
    [[nodiscard]] static std::optional<SettingsRecord>
    openSettings(const std::filesystem::path& path);

    [[nodiscard]] static bool saveSettings(const std::filesystem::path& path,
                                           SettingsRecord& record);

    /// A configuration image: refused unless the file holds exactly 16384 bytes.
    [[nodiscard]] static std::optional<image::Image> readImage(const std::filesystem::path& path);

    /// Replaces `path` whole with `bytes`.
    [[nodiscard]] static bool writeBytes(const std::filesystem::path& path,
                                         std::span<const std::uint8_t> bytes);
};

} // namespace krn::cli
