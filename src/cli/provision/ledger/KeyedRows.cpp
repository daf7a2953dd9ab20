/*
 * Turns a values file into a batch of rows known by one key column, refusing any file where one
 * row's values could reach two devices. of() picks the key column, checks the shared columns, then
 * walks the rows once. It refuses empty or space-padded keys, keys that match once leading zeros
 * are dropped, and per-device values that two rows share; each message names lines but never the
 * key itself. Rows keep their spelling as read: meant() and trimmedValue() are only the forms used
 * for comparing. batch() hashes the key column's name and the sorted keys into a name that does
 * not depend on row order.
 */
#include "provision/ledger/KeyedRows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>

namespace krn::cli {
namespace {

// Only spaces and tabs count. An empty value gives false, so an empty key is reported by its own
// message and not as a spacing one.
bool hasSurroundingSpace(const std::string& value) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    return !value.empty() && (space(value.front()) || space(value.back()));
}

// FNV-1a over the text from `basis`: two of them name a batch by its keys. Nothing hostile
// chooses the keys; what matters is that the same keys always give the same name, on every
// machine and in every build.
std::uint64_t fnv1a(const std::string& text, std::uint64_t basis) {
    // Each byte is xor-ed in and then multiplied, with the product wrapping modulo 2^64. The
    // result depends only on the bytes and the basis, never on the platform's char signedness,
    // because of the cast.
    std::uint64_t hash = basis;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace

// An all-blank value trims to empty. Otherwise find_last_not_of is bound to find a character, so
// the length is at least 1. Example: "  ab\t" gives first = 2 and last = 3, so the result is "ab".
std::string KeyedRows::trimmedValue(const std::string& value) {
    const auto first = value.find_first_not_of(" \t");
    return first == std::string::npos
               ? std::string()
               : value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

// Examples: "0815" gives "815", "000" gives "0", and "A08" or "" is returned as it stands, since
// only all-digit keys lose their zeros.
std::string KeyedRows::meant(const std::string& key) {
    if (key.empty() || !std::ranges::all_of(key, [](char c) { return c >= '0' && c <= '9'; })) {
        return key;
    }
    const auto first = key.find_first_not_of('0');
    return first == std::string::npos ? "0" : key.substr(first);
}

std::optional<KeyedRows> KeyedRows::of(const ValuesFile& file, const std::string& source,
                                       std::optional<Field> key, std::string& error,
                                       const std::vector<Field>& shared) {
    const auto& fields = file.fields();
    // With no --key the first column keys the rows.
    const auto column = key ? std::ranges::find(fields, *key) : fields.begin();
    if (column == fields.end()) {
        error = source + ": --key " + std::string(fieldName(*key)) + " is no column of the file";
        return std::nullopt;
    }
    // The key column's index, used below to read each row's key cell.
    const auto keyColumn = static_cast<std::size_t>(column - fields.begin());
    KeyedRows rows;
    rows.m_source = source;
    rows.m_keyField = fieldName(*column);
    for (const Field field : fields) {
        rows.m_fieldNames.emplace_back(fieldName(field));
    }
    // Each shared field must be a column of the file and must not be the key column; its name goes
    // into m_shared, which perDevice() consults.
    for (const Field field : shared) {
        if (std::ranges::find(fields, field) == fields.end()) {
            error = source + ": --shared " + std::string(fieldName(field)) +
                    " is no column of the file";
            return std::nullopt;
        }
        if (field == *column) {
            error = source + ": --shared " + std::string(fieldName(field)) +
                    " is the key column, which names one row each";
            return std::nullopt;
        }
        rows.m_shared.insert(std::string(fieldName(field)));
    }
    // Each key as meant, and the line and spelling it first came with.
    std::map<std::string, std::pair<std::size_t, std::string>> lineOfKey;
    // Per column, the line of each per-device value (spaces around it do not make it another).
    std::vector<std::map<std::string, std::size_t>> lineOfValue(fields.size());
    // A single pass in file order, so a repeated key or value is always reported against the
    // earliest line that held it.
    for (std::size_t r = 0; r < file.rowCount(); ++r) {
        const std::string& value = file.row(r)[keyColumn];
        const std::size_t line = file.lineOf(r);
        const std::string where = source + ": line " + std::to_string(line) + ": ";
        if (value.empty()) {
            error = where + "the key " + rows.m_keyField + " is empty";
            return std::nullopt;
        }
        if (hasSurroundingSpace(value)) {
            error = where + "the key " + rows.m_keyField +
                    " begins or ends with a space, which makes it another key than the one "
                    "meant; take the spaces out";
            return std::nullopt;
        }
        // The key may be a PIN: the lines say which rows, the value stays out of the message.
        if (const auto [found, added] = lineOfKey.try_emplace(meant(value), line, value); !added) {
            error = source + ": lines " + std::to_string(found->second.first) + " and " +
                    std::to_string(line) + " hold the same " + rows.m_keyField +
                    (found->second.second != value
                         ? " but for leading zeros (re-saved by a spreadsheet?)"
                         : "") +
                    "; each row needs a key of its own";
            return std::nullopt;
        }
        // Per-device cells are compared trimmed, so "x" and " x" collide. Empty cells are skipped,
        // so blanks may repeat. The key column was checked above.
        for (std::size_t c = 0; c < fields.size(); ++c) {
            const std::string cell = trimmedValue(file.row(r)[c]);
            if (c == keyColumn || !rows.perDevice(c) || cell.empty()) {
                continue;
            }
            if (const auto [found, added] = lineOfValue[c].emplace(cell, line); !added) {
                error = source + ": lines " + std::to_string(found->second) + " and " +
                        std::to_string(line) + " hold the same " + rows.m_fieldNames[c] +
                        ", a value for one device; give each row its own (or --shared " +
                        rows.m_fieldNames[c] + " when it may repeat)";
                return std::nullopt;
            }
        }
        // The row keeps its key and values untrimmed, exactly as the file gave them.
        rows.m_rows.push_back({value, file.row(r), line});
    }
    return rows;
}

std::string KeyedRows::batch() const {
    std::vector<std::string> keys;
    keys.reserve(m_rows.size());
    for (const KeyedRow& row : m_rows) {
        keys.push_back(row.key);
    }
    // Sorting makes the name independent of row order. The key field's name leads the text, so the
    // same keys under another column name another batch, and the newlines keep "ab","c" apart from
    // "a","bc".
    std::ranges::sort(keys);
    std::string text = m_keyField;
    for (const std::string& key : keys) {
        text += '\n' + key;
    }
    // Two 64-bit hashes of one text from two bases, each printed as 16 hex digits, give a 32-digit
    // name.
    constexpr std::array<std::uint64_t, 2> kBases{0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL};
    std::string name;
    for (const std::uint64_t basis : kBases) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx",
                      static_cast<unsigned long long>(fnv1a(text, basis)));
        name += hex;
    }
    return name;
}

// A set of the keys as spelled; of() has already refused repeats, so its size equals the row
// count.
std::set<std::string> KeyedRows::keys() const {
    std::set<std::string> keys;
    for (const KeyedRow& row : m_rows) {
        keys.insert(row.key);
    }
    return keys;
}

} // namespace krn::cli
