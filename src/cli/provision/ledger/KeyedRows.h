#pragma once

#include "provision/records/ValuesFile.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace krn::cli {

/// One row of values and the key it is known by.
struct KeyedRow {
    std::string key;
    std::vector<std::string> values; ///< in the order of KeyedRows::fieldNames()
    std::size_t line = 0;            ///< of the file it came from, for a person to find it
};

/// The rows of a values file, each known by the value of one column, as a ledger takes them in:
/// a key that is empty, or that two rows share, would let one row's values reach two devices
/// under two names, so such a file is refused.
class KeyedRows {
public:
    /// The rows of `file` (named `source` in messages) keyed by `key`, or by the first column
    /// when none; nothing, with `error` naming the line(s), when a key is empty or repeats, or
    /// `key` is no column of the file.
    [[nodiscard]] static std::optional<KeyedRows> of(const ValuesFile& file,
                                                     const std::string& source,
                                                     std::optional<Field> key, std::string& error);

    [[nodiscard]] const std::vector<std::string>& fieldNames() const { return m_fieldNames; }
    [[nodiscard]] const std::string& keyField() const { return m_keyField; }
    [[nodiscard]] const std::vector<KeyedRow>& rows() const { return m_rows; }
    [[nodiscard]] const std::string& source() const { return m_source; }

private:
    std::vector<std::string> m_fieldNames;
    std::string m_keyField;
    std::vector<KeyedRow> m_rows;
    std::string m_source;
};

} // namespace krn::cli
