/*
 * Tracks the current run of one repeated byte and reports a command once a known code's run
 * reaches that command's marker length.
 */
#include "MarkerDetector.h"

namespace krn::sim {

std::optional<CommandCode> MarkerDetector::push(std::uint8_t byte) {
    if (m_run == 0 || byte != m_code) {
        m_code = byte;
        m_run = 0;
    }
    ++m_run;
    ++m_pending;
    const auto command = commandOf(byte);
    if (!command || m_run < markerLength(*command)) {
        return std::nullopt;
    }
    reset();
    return command;
}

void MarkerDetector::reset() {
    m_run = 0;
    m_pending = 0;
}

} // namespace krn::sim
