#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace krn::test {

/// A trace of the serial line read back, as a person reading it would: the bytes each side
/// sent and took in, in order, the steps, and the time of every line. Bytes are complete only
/// for a trace in full form; a folded one leaves out the middle of long runs.
struct TraceReading {
    std::vector<std::uint8_t> written; ///< every byte of every "write", in order
    std::vector<std::uint8_t> read;    ///< every byte of every "read", in order
    std::vector<std::string> steps;    ///< the text of every "step"
    std::vector<std::string> events;   ///< the label and text of every line that has a label
    std::vector<double> times;         ///< the seconds at the start of every timed line
    bool everyLineEnded = true;        ///< false when the text does not end with a line end
};

/// Reads a trace file; an empty reading when there is no file.
[[nodiscard]] TraceReading readTrace(const std::filesystem::path& file);
/// Reads the text of a trace.
[[nodiscard]] TraceReading parseTrace(const std::string& text);

} // namespace krn::test
