#pragma once

#include <string>
#include <vector>

namespace krn::cli {

/// Comma-separated values as CsvReader reads them back: a field is quoted when it holds a comma,
/// a quote or a line end, or begins or ends with a blank (which some readers trim).
class CsvWriter {
public:
    [[nodiscard]] static std::string field(const std::string& text);
    /// The fields joined by commas, with the line end.
    [[nodiscard]] static std::string line(const std::vector<std::string>& fields);
};

} // namespace krn::cli
