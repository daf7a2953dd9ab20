#include "provision/ledger/KeyedRows.h"

#include <algorithm>
#include <map>

namespace krn::cli {

std::optional<KeyedRows> KeyedRows::of(const ValuesFile& file, const std::string& source,
                                       std::optional<Field> key, std::string& error) {
    const auto& fields = file.fields();
    const auto column = key ? std::ranges::find(fields, *key) : fields.begin();
    if (column == fields.end()) {
        error = source + ": --key " + std::string(fieldName(*key)) + " is no column of the file";
        return std::nullopt;
    }
    const auto keyColumn = static_cast<std::size_t>(column - fields.begin());
    KeyedRows rows;
    rows.m_source = source;
    rows.m_keyField = fieldName(*column);
    for (const Field field : fields) {
        rows.m_fieldNames.emplace_back(fieldName(field));
    }
    std::map<std::string, std::size_t> lineOfKey;
    for (std::size_t r = 0; r < file.rowCount(); ++r) {
        const std::string& value = file.row(r)[keyColumn];
        const std::size_t line = file.lineOf(r);
        if (value.empty()) {
            error = source + ": line " + std::to_string(line) + ": the key " + rows.m_keyField +
                    " is empty";
            return std::nullopt;
        }
        // The key may be a PIN: the lines say which rows, the value stays out of the message.
        if (const auto [found, added] = lineOfKey.emplace(value, line); !added) {
            error = source + ": lines " + std::to_string(found->second) + " and " +
                    std::to_string(line) + " hold the same " + rows.m_keyField +
                    "; each row needs a key of its own";
            return std::nullopt;
        }
        rows.m_rows.push_back({value, file.row(r), line});
    }
    return rows;
}

} // namespace krn::cli
