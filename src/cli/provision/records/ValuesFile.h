#pragma once

#include "settings/ConfigFields.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace krn::cli {

/// The values that differ from device to device in a provisioning run: a CSV file whose header
/// names fields as `show` prints them, then one row a device. Every row is checked when the file
/// is read, so that a value the device would not keep (too long, bytes it drops) stops the run
/// before any device is touched rather than at the device that gets it.
class ValuesFile {
public:
    /// Reads and checks `path`; nothing, with `error` saying what and where, when it cannot be
    /// read, is no valid CSV, names no field or an unknown one, holds no row, or holds a row
    /// that the device cannot keep.
    [[nodiscard]] static std::optional<ValuesFile> read(const std::filesystem::path& path,
                                                        std::string& error);

    /// The fields that the header names, in its order.
    [[nodiscard]] const std::vector<Field>& fields() const { return m_fields; }
    [[nodiscard]] std::size_t rowCount() const { return m_rows.size(); }
    /// The values of row `row` (from 0), as the file spells them, in the order of fields().
    [[nodiscard]] const std::vector<std::string>& row(std::size_t row) const {
        return m_rows.at(row);
    }
    /// The line of the file that row `row` (from 0) begins on, for a person to find it.
    [[nodiscard]] std::size_t lineOf(std::size_t row) const { return m_lines.at(row); }

    /// `fields` with the values of row `row` (from 0) over them.
    [[nodiscard]] ConfigFields apply(std::size_t row, ConfigFields fields) const;
    /// `fields` with `values` of the fields `names` over them; the values were checked as a file's
    /// rows are.
    [[nodiscard]] static ConfigFields applied(const std::vector<Field>& names,
                                              const std::vector<std::string>& values,
                                              ConfigFields fields);

    /// What the run's first line says of how the file was read ("read with ';' between
    /// values"), empty for commas.
    [[nodiscard]] std::string readingNote(const std::string& name) const;

    /// What an operator should hear before the run: a warning for each field that an empty cell
    /// of some row blanks although `base` gives it a value.
    [[nodiscard]] std::vector<std::string> blanking(const ConfigFields& base,
                                                    const std::string& name) const;

private:
    std::vector<Field> m_fields;
    std::vector<std::vector<std::string>> m_rows;
    std::vector<std::size_t> m_lines;
    char m_separator = ',';
};

} // namespace krn::cli
