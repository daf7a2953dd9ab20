/*
 * Wraps the settings-file and image-file calls so that every failure is printed once on standard
 * error, in the form text() composes, and the caller only sees an empty optional or false.
 * pathText turns paths into text for messages. outputPath turns written paths into output paths,
 * so "-" goes to standard output.
 */
#include "output/FileReport.h"

#include "output/StandardOutput.h"
#include "util/OutputFile.h"
#include "util/Utf8Path.h"

#include <cerrno>
#include <fstream>
#include <iostream>

namespace krn::cli {

std::string FileReport::text(const FileOutcome& outcome, const std::filesystem::path& path) {
    std::string text = outcome.message(pathText(path));
    // The path is prefixed only when the message does not already contain it, so the file is named
    // once.
    if (text.find(pathText(path)) == std::string::npos) {
        text.insert(0, pathText(path) + ": ");
    }
    if (const std::string reason = outcome.reason(); !reason.empty()) {
        text += " (" + reason + ")";
    }
    return text;
}

void FileReport::print(const FileOutcome& outcome, const std::filesystem::path& path) {
    std::cerr << text(outcome, path) << '\n';
}

std::optional<SettingsRecord> FileReport::openSettings(const std::filesystem::path& path) {
    // As at start-up: the record has never held the magic, so an empty file is refused.
    SettingsRecord record;
    const FileOutcome outcome = OpenSettingsFile(path, record);
    if (!outcome.ok()) {
        print(outcome, path);
        return std::nullopt;
    }
    return record;
}

bool FileReport::saveSettings(const std::filesystem::path& path, SettingsRecord& record) {
    const FileOutcome outcome = SaveSettingsFile(outputPath(pathText(path)), record);
    if (!outcome.ok()) {
        print(outcome, path);
    }
    return outcome.ok();
}

std::optional<image::Image> FileReport::readImage(const std::filesystem::path& path) {
    std::error_code error;
    // The size is checked before opening, so a missing file or one of the wrong length is refused
    // without reading. The size error's number goes through openFailure.
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        print(openFailure(error.value()), path);
        return std::nullopt;
    }
    // The file must hold exactly image::kImageSize bytes. A shorter or longer file is refused, and
    // the message names both sizes.
    if (size != image::kImageSize) {
        std::cerr << pathText(path) << ": not a configuration image: " << size
                  << " bytes where an image has " << image::kImageSize << ".\n";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    image::Image bytes{};
    // A read that cannot fill the whole image counts as a failure, for example when the file
    // shrank after it was measured.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) {
        print(openFailure(errno), path);
        return std::nullopt;
    }
    return bytes;
}

bool FileReport::writeBytes(const std::filesystem::path& path,
                            std::span<const std::uint8_t> bytes) {
    // writeOutput's result is turned into a FileOutcome, so a failed write is reported in the same
    // form as a failed save.
    const FileOutcome outcome = saveOutcome(writeOutput(outputPath(pathText(path)), bytes));
    if (!outcome.ok()) {
        print(outcome, path);
    }
    return outcome.ok();
}

} // namespace krn::cli
