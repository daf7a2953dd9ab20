/*
 * Quotes a field only when reading it back plain would change it, doubling the quotes inside: a"b
 * becomes "a""b". line() joins the fields with commas and ends the line with LF.
 */
#include "provision/records/CsvWriter.h"

namespace krn::cli {

std::string CsvWriter::field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos &&
        (text.empty() || (text.front() != ' ' && text.back() != ' '))) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

std::string CsvWriter::line(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        line += (i == 0 ? "" : ",") + field(fields[i]);
    }
    return line + "\n";
}

} // namespace krn::cli
