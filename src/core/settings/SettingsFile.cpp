/*
 * Reads and writes the settings file layout of a magic text, thirteen counted strings and a 4-byte
 * little-endian index, and turns errno values and write results into FileOutcome statuses with
 * operator messages. OpenSettingsFile opens through ReadableFile, refuses anything that is not a
 * regular file, takes a shared lock and hands the descriptor to loadOpenedFile, which runs
 * LoadSettings over a FileInputBuffer stream. SaveSettingsFile takes an exclusive lock on an
 * existing regular file, serializes the whole record in memory and passes the bytes to
 * writeOutput.
 */
#include "SettingsFile.h"

#include "CountedString.h"
#include "util/FileInputBuffer.h"
#include "util/Messages.h"
#include "util/OutputFile.h"
#include "util/ReadableFile.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <istream>
#include <sstream>

namespace krn {

namespace {

using Status = FileOutcome::Status;

} // namespace

// Missing paths map to NotFound, permission errors and directories to AccessDenied, and
// EWOULDBLOCK to SharingViolation; any other errno becomes OpenFailed, with the errno kept for
// reason().
FileOutcome openFailure(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
        return {Status::NotFound, error};
    case EACCES:
    case EPERM:
    case EISDIR:
        return {Status::AccessDenied, error};
    case EWOULDBLOCK:
        return {Status::SharingViolation, error};
    default:
        return {Status::OpenFailed, error};
    }
}

FileOutcome saveOutcome(const WriteOutcome& written) {
    switch (written.status) {
    case WriteOutcome::Status::Ok:
        return {};
    case WriteOutcome::Status::AccessDenied:
        return {Status::AccessDenied, written.error};
    case WriteOutcome::Status::DiskFull:
        return {Status::DiskFull, written.error};
    case WriteOutcome::Status::CannotCreate:
        // A create that fails on ENOENT or ENOTDIR reports NotFound; other create failures and
        // write failures report SaveFailed.
        if (written.error == ENOENT || written.error == ENOTDIR) {
            return {Status::NotFound, written.error};
        }
        break;
    case WriteOutcome::Status::WriteFailed:
        break;
    }
    return {Status::SaveFailed, written.error};
}

namespace {

/// The operator's text for a status, "%1" standing for the file's path.
std::string_view messageTemplate(Status status) {
    switch (status) {
    case Status::Ok:
        return {};
    case Status::NotFound:
        return messages::kFileNotFound;
    case Status::AccessDenied:
        return messages::kAccessDenied;
    case Status::SharingViolation:
        return messages::kSharingViolation;
    case Status::DiskFull:
        return messages::kDiskFull;
    case Status::UnknownFileType:
        return messages::kUnknownFileType;
    case Status::UnexpectedFormat:
        return messages::kUnexpectedFormat;
    case Status::OpenFailed:
        return messages::kFailedToOpen;
    case Status::SaveFailed:
        return messages::kFailedToSave;
    }
    // Reached only for a value outside the listed statuses.
    return messages::kFailedToOpen;
}

/// Runs the load over an opened, locked file by the document's rules.
FileOutcome loadOpenedFile(int fd, SettingsRecord& record) {
    FileInputBuffer buffer{fd};
    std::istream in{&buffer};
    const LoadStatus loaded = LoadSettings(in, record);
    // A read error also ends the stream, which LoadSettings would report as UnexpectedFormat, so
    // it is checked first to report OpenFailed with the errno.
    if (buffer.error() != 0) {
        record = SettingsRecord::newDocument();
        return {Status::OpenFailed, buffer.error()};
    }
    // UnknownFileType is not reset here: the record keeps the foreign magic and its fields, as
    // OpenSettingsFile documents.
    if (loaded == LoadStatus::UnexpectedFormat) {
        record = SettingsRecord::newDocument();
        return {Status::UnexpectedFormat, 0};
    }
    return {};
}

FileOutcome store(const std::filesystem::path& path, SettingsRecord& record) {
    std::ostringstream out;
    StoreSettings(out, record);
    // The whole file exists in memory before writeOutput is called, so a serialization step never
    // leaves a half-written file behind.
    const std::string bytes = std::move(out).str();
    return saveOutcome(
        writeOutput(path, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

} // namespace

SettingsRecord SettingsRecord::newDocument() {
    return SettingsRecord{std::string(kFileMagic), ConfigFields::defaults()};
}

void StoreSettings(std::ostream& out, SettingsRecord& record) {
    // Overwriting FileMagic means a record that loaded a foreign first text is saved as a settings
    // file.
    record.FileMagic = kFileMagic;
    CountedString::write(out, record.FileMagic);
    for (const std::string& text : record.fields.texts) {
        CountedString::write(out, text);
    }
    // A negative index is stored in two's complement, so -1 becomes FF FF FF FF, and LoadSettings
    // reads it back as -1.
    const auto index = static_cast<std::uint32_t>(record.fields.FiscalMemoryType);
    const std::array<char, 4> bytes{
        static_cast<char>(index & 0xFF), static_cast<char>((index >> 8) & 0xFF),
        static_cast<char>((index >> 16) & 0xFF), static_cast<char>((index >> 24) & 0xFF)};
    out.write(bytes.data(), bytes.size());
}

LoadStatus LoadSettings(std::istream& in, SettingsRecord& record) {
    auto magic = CountedString::read(in);
    if (!magic) {
        return LoadStatus::UnexpectedFormat;
    }
    // The magic is stored before it is compared, so a foreign first text stays in the record.
    record.FileMagic = std::move(*magic);
    if (record.FileMagic != kFileMagic) {
        return LoadStatus::UnknownFileType;
    }
    for (std::string& text : record.fields.texts) {
        auto read = CountedString::read(in);
        if (!read) {
            return LoadStatus::UnexpectedFormat;
        }
        // Texts already read stay in place if a later one fails; loadOpenedFile then resets the
        // whole record.
        text = std::move(*read);
    }
    std::array<char, 4> bytes{};
    if (!in.read(bytes.data(), bytes.size())) {
        return LoadStatus::UnexpectedFormat;
    }
    std::uint32_t index = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Bytes 02 00 00 00 give index 2.
        index |= std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << (8 * i);
    }
    record.fields.FiscalMemoryType = static_cast<std::int32_t>(index);
    return LoadStatus::Ok;
}

std::string FileOutcome::reason() const {
    // Only OpenFailed and SaveFailed get a reason; a file type wins over the errno, giving for
    // example "a FIFO, not a settings file".
    if (status != Status::OpenFailed && status != Status::SaveFailed) {
        return {};
    }
    if (!fileType.empty()) {
        return std::string(fileType) + ", not a settings file";
    }
    return error != 0 ? std::string(std::strerror(error)) : std::string();
}

std::string FileOutcome::message(const std::string& path) const {
    std::string result(messageTemplate(status));
    const auto placeholder = result.find("%1");
    if (placeholder != std::string::npos) {
        // Only the first "%1" is replaced.
        result.replace(placeholder, 2, path);
    }
    return result;
}

FileOutcome OpenSettingsFile(const std::filesystem::path& path, SettingsRecord& record) {
    ReadableFile file{path};
    if (!file.isOpen()) {
        return openFailure(file.error());
    }
    // A directory that opened is reported as EISDIR and so as AccessDenied.
    if (file.isDirectory()) {
        return openFailure(EISDIR);
    }
    // A FIFO or a device has no size to check a length against, and reading one could wait
    // for ever.
    if (!file.typeName().empty()) {
        return {Status::OpenFailed, 0, file.typeName()};
    }
    // Others may read meanwhile; a writer that holds the file shows as a sharing violation.
    if (!file.tryLock(false)) {
        return openFailure(file.error());
    }
    // A file of zero bytes is not read: the magic the record already holds decides.
    if (file.size() > 0) {
        const FileOutcome loaded = loadOpenedFile(file.descriptor(), record);
        if (!loaded.ok()) {
            return loaded;
        }
    }
    if (record.FileMagic != kFileMagic) {
        return {Status::UnknownFileType, 0};
    }
    return {};
}

FileOutcome SaveSettingsFile(const std::filesystem::path& path, SettingsRecord& record) {
    // While this process replaces the file, nobody else reads or writes it. Only a regular file
    // is opened for that: opening a port or a FIFO to lock it would already act on it.
    std::error_code ignored;
    // The error_code overload does not throw; a missing path gives false, so a new file goes
    // straight to store.
    if (std::filesystem::is_regular_file(path, ignored)) {
        ReadableFile existing{path};
        // The lock lives in `existing` until this function returns, so it covers the whole store;
        // a file that cannot be opened is still saved.
        if (existing.isOpen() && !existing.tryLock(true)) {
            return openFailure(existing.error());
        }
        return store(path, record);
    }
    return store(path, record);
}

} // namespace krn
