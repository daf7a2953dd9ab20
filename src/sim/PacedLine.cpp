#include "PacedLine.h"

#include <algorithm>

namespace krn::sim {

PacedLine::PacedLine(PseudoTerminal& terminal, LinePacer& pacer, const std::atomic<bool>& stop)
    : m_terminal(terminal)
    , m_pacer(pacer)
    , m_stop(stop) {}

std::size_t PacedLine::receive(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) {
    const std::size_t chunk = std::min(into.size(), m_pacer.chunkSize());
    const std::size_t got = m_terminal.read(into.first(chunk), timeout);
    if (got > 0) {
        m_pacer.afterReceive(got, m_terminal.hostWriting());
    }
    return got;
}

bool PacedLine::send(std::span<const std::uint8_t> bytes) {
    const std::size_t chunk = m_pacer.chunkSize();
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
        const auto part = bytes.subspan(offset, std::min(chunk, bytes.size() - offset));
        m_pacer.beforeSend(part.size());
        if (m_stop.load() || !m_terminal.write(part)) {
            return false;
        }
    }
    return true;
}

void PacedLine::expectWrite(std::size_t count) {
    m_pacer.expectWrite(count);
}

void PacedLine::vanish() {
    m_terminal.hangUp();
}

} // namespace krn::sim
