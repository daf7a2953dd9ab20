/*
 * Reads a CSV file of per-device values and checks every row before any of them is used. The file
 * is read whole, up to a size cap, and its separator is detected. The first record must name
 * distinct known fields. Each later row must have one cell for each named field, and each cell is
 * assigned into a throwaway ConfigFields and checked against DeviceLimits. The checked rows and
 * their line numbers are then kept for apply(), for blanking() warnings about empty cells, and for
 * readingNote() about a non-comma separator.
 */
#include "provision/records/ValuesFile.h"

#include "files/DeviceLimits.h"
#include "files/FieldText.h"
#include "provision/records/CsvReader.h"
#include "util/Utf8Path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace krn::cli {
namespace {

// Far more than the rows of a depot's year; a file this big is no list of devices (/dev/zero,
// a disk image named by mistake), and it is read no further than this.
constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

// Refuses a directory before opening it, then reads in 64 KiB chunks until end of file, a failure,
// or the text passes kMaxBytes. A file of exactly 64 MiB is still accepted: the next read returns
// nothing, and the size is not over the limit.
std::optional<std::string> readWhole(const std::filesystem::path& path, std::string& error) {
    std::error_code kind;
    if (std::filesystem::is_directory(path, kind)) {
        error = "is a directory, not a CSV file";
        return std::nullopt;
    }
    // Cleared so the message below names an error from this open or read, not one left over from
    // earlier.
    errno = 0;
    // A pipe or a device (/dev/stdin) is read once, as it comes, up to the limit.
    std::ifstream in(path, std::ios::binary);
    try {
        std::string text;
        constexpr std::size_t kChunk = 1 << 16;
        std::vector<char> chunk(kChunk);
        // A failed open skips the loop. A short last chunk is still appended, since gcount()
        // counts it before end of file ends the loop.
        while (in.is_open() && in && text.size() <= kMaxBytes) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        }
        if (text.size() > kMaxBytes) {
            error = "is over " + std::to_string(kMaxBytes >> 20) +
                    " MiB, no list of devices (read no further)";
            return std::nullopt;
        }
        // End of file sets failbit, which is expected here; only an unopened stream or badbit
        // counts as a failure.
        if (in.is_open() && !in.bad()) {
            return text;
        }
    } catch (const std::ios_base::failure&) {
        // The file buffer throws when the system refuses a read (a device, a vanished mount).
    }
    // Reached when the open failed, the stream went bad, or a read threw.
    error =
        "cannot be read (" + std::string(errno != 0 ? std::strerror(errno) : "read error") + ")";
    return std::nullopt;
}

std::optional<std::vector<Field>> headerFields(const std::vector<std::string>& names,
                                               std::string& error) {
    std::vector<Field> fields;
    for (const std::string& name : names) {
        const auto field = fieldByName(name);
        if (!field) {
            error =
                "line 1: '" + name + "' is no field name (the names are those that 'show' prints)";
            return std::nullopt;
        }
        if (std::ranges::find(fields, *field) != fields.end()) {
            error = "line 1: " + name + " is named twice";
            return std::nullopt;
        }
        fields.push_back(*field);
    }
    return fields;
}

} // namespace

std::optional<ValuesFile> ValuesFile::read(const std::filesystem::path& path, std::string& error) {
    const std::string name = pathText(path);
    const auto text = readWhole(path, error);
    if (!text) {
        error = name + ": " + error;
        return std::nullopt;
    }
    ValuesFile file;
    // The separator is chosen from the whole text before parsing, and readingNote() later reports
    // it.
    file.m_separator = CsvReader::separatorOf(*text);
    const auto records = CsvReader::parse(*text, error, file.m_separator);
    // A failed parse keeps the parser's own error; a parse that succeeds with no records means the
    // file is empty.
    if (!records || records->empty()) {
        error = name + ": " + (records ? "holds no header of field names" : error);
        return std::nullopt;
    }
    const auto fields = headerFields(records->front().fields, error);
    if (!fields) {
        error = name + ": " + error;
        return std::nullopt;
    }
    file.m_fields = *fields;
    // Every record after the header is a row.
    for (auto record = records->begin() + 1; record != records->end(); ++record) {
        const std::string where = name + ": line " + std::to_string(record->line) + ": ";
        // For example, a header of 3 fields and a row of 2 cells stops the read with "2 values
        // where the header names 3 fields".
        if (record->fields.size() != file.m_fields.size()) {
            error = where + std::to_string(record->fields.size()) + " values where the header " +
                    "names " + std::to_string(file.m_fields.size()) + " fields";
            return std::nullopt;
        }
        file.m_rows.push_back(record->fields);
        file.m_lines.push_back(record->line);
        // Each row gets a fresh probe. Each cell is assigned as the same NAME=value text that
        // applied() uses later, so a value that passes here assigns there too.
        ConfigFields probe;
        for (std::size_t i = 0; i < file.m_fields.size(); ++i) {
            const std::string assignment =
                std::string(fieldName(file.m_fields[i])) + "=" + record->fields[i];
            if (const auto refused = FieldText::assign(probe, assignment)) {
                error = where + *refused;
                return std::nullopt;
            }
            // Only the field just assigned is checked, and only its first problem is reported.
            if (const auto problems = DeviceLimits::problems(probe, file.m_fields[i]);
                !problems.empty()) {
                error = where + problems.front();
                return std::nullopt;
            }
        }
    }
    // A file with a header but no rows is refused as well.
    if (file.m_rows.empty()) {
        error = name + ": holds no row of values under its header";
        return std::nullopt;
    }
    return file;
}

std::string ValuesFile::readingNote(const std::string& name) const {
    return m_separator == ',' ? std::string()
                              : name + ": read with '" + std::string(1, m_separator) +
                                    "' between values (its header holds semicolons, no comma)";
}

// at() throws std::out_of_range for a row past rowCount().
ConfigFields ValuesFile::apply(std::size_t row, ConfigFields fields) const {
    return applied(m_fields, m_rows.at(row), std::move(fields));
}

// Stops at the shorter of names and values. A refused assignment is ignored, because the values
// are expected to have passed read()'s checks.
ConfigFields ValuesFile::applied(const std::vector<Field>& names,
                                 const std::vector<std::string>& values, ConfigFields fields) {
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
        (void)FieldText::assign(fields, std::string(fieldName(names[i])) + "=" + values[i]);
    }
    return fields;
}

std::vector<std::string> ValuesFile::blanking(const ConfigFields& base,
                                              const std::string& name) const {
    std::vector<std::string> warnings;
    for (std::size_t column = 0; column < m_fields.size(); ++column) {
        const Field field = m_fields[column];
        if (FieldText::value(base, field).empty()) {
            continue;
        }
        std::string lines;
        std::size_t count = 0;
        for (std::size_t row = 0; row < m_rows.size(); ++row) {
            // Because of the short-circuit, only empty cells raise the count, and cells after the
            // fifth are counted but not listed.
            if (m_rows[row][column].empty() && ++count <= 5) {
                lines += (lines.empty() ? "" : ", ") + std::to_string(m_lines[row]);
            }
        }
        if (count > 0) {
            warnings.push_back(name + ": warning: an empty " + std::string(fieldName(field)) +
                               " (line" + (count == 1 ? " " : "s ") + lines +
                               (count > 5 ? " and " + std::to_string(count - 5) + " more" : "") +
                               ") blanks the value that the base settings give it");
        }
    }
    return warnings;
}

} // namespace krn::cli
