#include "ExchangeLog.h"

#include <stdexcept>

namespace krn::sim {

ExchangeLog::ExchangeLog(const std::filesystem::path& file)
    : m_out(file, std::ios::app) {
    if (!m_out) {
        throw std::runtime_error("cannot open the log " + file.string());
    }
}

void ExchangeLog::record(std::string_view line) {
    if (m_trace) {
        m_trace->step(line);
    }
    if (m_out.is_open()) {
        // Flushed line by line: a reader looks while the device runs, or after it was killed.
        m_out << line << std::endl;
    }
}

} // namespace krn::sim
