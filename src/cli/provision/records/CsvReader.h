#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace krn::cli {

/// One record of a CSV text and the line it begins on (1 for the first).
struct CsvRecord {
    std::size_t line = 0;
    std::vector<std::string> fields;
};

/// Comma-separated values as RFC 4180 writes them: fields in double quotes may hold commas,
/// line ends and doubled quotes; records end with CRLF or LF. It reads what spreadsheets export:
/// a UTF-8 byte order mark at the start is dropped, blank lines are skipped. What the RFC does not
/// allow (a quote inside an unquoted field, text after a closing quote, a quote never closed) is
/// refused rather than guessed at: a PIN read wrongly goes into a device.
class CsvReader {
public:
    /// The records of `text`, its fields parted by `separator`; nothing, with `error` naming
    /// the line, when it is no valid CSV.
    [[nodiscard]] static std::optional<std::vector<CsvRecord>>
    parse(std::string_view text, std::string& error, char separator = ',');
    /// What parts the fields of `text`: ';' when its first line holds semicolons and no comma
    /// (as spreadsheets save CSV where the comma is the decimal mark), else ','.
    [[nodiscard]] static char separatorOf(std::string_view text);
};

} // namespace krn::cli
