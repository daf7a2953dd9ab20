#pragma once

#include "serial/LineObserver.h"

#include <filesystem>
#include <fstream>
#include <string_view>

namespace krn::sim {

/// A record of what the host sent, one line per exchange, appended to a file; tests and
/// trainers read it to see exactly which bytes came over the line. A log without a file
/// records nothing.
///
/// Lines: "<command> <marker bytes>" for a marker, "<command> <marker bytes>+<data bytes>" when
/// the host sent data after it, followed by what the data was (the clock record in hex, the
/// payload sum); "noise <bytes>" for bytes that belonged to no marker.
class ExchangeLog {
public:
    ExchangeLog() = default;
    /// Appends to `file`; throws std::runtime_error when it cannot be opened.
    explicit ExchangeLog(const std::filesystem::path& file);

    void record(std::string_view line);
    /// Tells every line to `trace` as well, as the step it names; `trace` outlives the log.
    void copyTo(LineObserver& trace) { m_trace = &trace; }

private:
    std::ofstream m_out;
    LineObserver* m_trace = nullptr;
};

} // namespace krn::sim
