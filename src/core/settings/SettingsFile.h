#pragma once

#include "ConfigFields.h"
#include "util/WriteOutcome.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

namespace krn {

/// The first text of every settings file.
inline constexpr std::string_view kFileMagic = "KRN570 config file";

/// What a settings file carries: its first text and the settings. A default-constructed record is
/// what a document holds when it is made: an empty magic, empty texts and index 0.
struct SettingsRecord {
    std::string FileMagic;
    ConfigFields fields;

    /// A new document: the magic and the default settings.
    [[nodiscard]] static SettingsRecord newDocument();
};

/// Writes the settings file layout: FileMagic (set to kFileMagic first), the thirteen texts as
/// counted strings, the index as 4 bytes least significant first. Stream failures show in `out`.
void StoreSettings(std::ostream& out, SettingsRecord& record);

enum class LoadStatus { Ok, UnknownFileType, UnexpectedFormat };

/// Reads a settings file. FileMagic always takes the file's first text; when it is not the
/// magic nothing more is read and the fields keep their values. Each text is stored into its
/// field before the next one is read. Never reads or allocates past what the stream holds.
[[nodiscard]] LoadStatus LoadSettings(std::istream& in, SettingsRecord& record);

/// How opening or saving a settings file ended; `error` is the errno behind a file error.
struct FileOutcome {
    enum class Status {
        Ok,
        NotFound,         // "%1 was not found."
        AccessDenied,     // "Access to %1 was denied."
        SharingViolation, // "A sharing violation occurred while accessing %1."
        DiskFull,         // "Disk full while accessing %1."
        UnknownFileType,  // "Unknown file type!"
        UnexpectedFormat, // "Unexpected file format."
        OpenFailed,       // "Failed to open document."
        SaveFailed,       // "Failed to save document."
    };
    FileOutcome() = default;
    FileOutcome(Status status, int error, std::string_view fileType = {})
        : status(status)
        , error(error)
        , fileType(fileType) {}

    Status status = Status::Ok;
    int error = 0;
    std::string_view fileType; // what the file is when it is no regular file ("a FIFO")

    [[nodiscard]] bool ok() const { return status == Status::Ok; }
    /// The operator's text, with %1 replaced by `path`.
    [[nodiscard]] std::string message(const std::string& path) const;
    /// Why, in words, for the texts that do not say it ("Failed to open document."): what the
    /// system refused, or what the file is instead of a settings file. Empty otherwise.
    [[nodiscard]] std::string reason() const;
};

/// Opens a settings file into `record` by the document's rules: a file of zero bytes is not
/// read (the magic check then sees the magic the record already holds); a file that ends early
/// resets the record to newDocument() and reports UnexpectedFormat; a foreign first text
/// reports UnknownFileType, the fields unchanged and FileMagic holding the foreign text; a file
/// that cannot be opened, or is no regular file (a FIFO, a device), changes nothing.
[[nodiscard]] FileOutcome OpenSettingsFile(const std::filesystem::path& path,
                                           SettingsRecord& record);

/// Stores `record` into `path` whole or not at all (an existing file survives any failure).
[[nodiscard]] FileOutcome SaveSettingsFile(const std::filesystem::path& path,
                                           SettingsRecord& record);

/// The outcome of a file that could not be opened for reading, from the errno of the failure;
/// for other files of the system (images, dumps) that report like settings files.
[[nodiscard]] FileOutcome openFailure(int error);

/// The outcome of writing a whole file through writeOutput, as a save reports it.
[[nodiscard]] FileOutcome saveOutcome(const WriteOutcome& written);

} // namespace krn
