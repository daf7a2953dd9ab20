#pragma once

#include "provision/records/ValuesFile.h"

#include <cstddef>
#include <optional>
#include <set>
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
/// a batch. A key that is empty, that two rows share, or that a spreadsheet may have changed
/// (surrounding spaces) would let one row's values reach two devices under two names, and so
/// would a per-device value (every column but those named shared) that two rows share: such a
/// file is refused.
class KeyedRows {
public:
    /// The rows of `file` (named `source` in messages) keyed by `key`, or by the first column
    /// when none; the columns in `shared` may hold one value on many rows. Nothing, with `error`
    /// naming the line(s), when a key is empty, repeats or has surrounding spaces, a per-device
    /// value repeats, or `key` or a shared field is no column of the file.
    [[nodiscard]] static std::optional<KeyedRows> of(const ValuesFile& file,
                                                     const std::string& source,
                                                     std::optional<Field> key, std::string& error,
                                                     const std::vector<Field>& shared = {});

    [[nodiscard]] const std::vector<std::string>& fieldNames() const { return m_fieldNames; }
    [[nodiscard]] const std::string& keyField() const { return m_keyField; }
    [[nodiscard]] const std::vector<KeyedRow>& rows() const { return m_rows; }
    [[nodiscard]] const std::string& source() const { return m_source; }
    /// Whether the values of column `column` belong to one device each.
    [[nodiscard]] bool perDevice(std::size_t column) const {
        return !m_shared.contains(m_fieldNames.at(column));
    }
    /// What names the batch in a ledger: the same key column and keys give the same name,
    /// whatever file, copy or order brought them.
    [[nodiscard]] std::string batch() const;
    /// The keys, for a look at the ledger's rows of this batch alone.
    [[nodiscard]] std::set<std::string> keys() const;

    /// How a key compares with another "as the operator means it": a key of digits alone is the
    /// same key without its leading zeros, which a spreadsheet drops when it takes it for a
    /// number (0815 re-saved as 815).
    [[nodiscard]] static std::string meant(const std::string& key);
    /// A per-device value as it is compared with others: spaces around it make no other value.
    [[nodiscard]] static std::string trimmedValue(const std::string& value);

private:
    std::vector<std::string> m_fieldNames;
    std::string m_keyField;
    std::vector<KeyedRow> m_rows;
    std::string m_source;
    std::set<std::string> m_shared;
};

} // namespace krn::cli
