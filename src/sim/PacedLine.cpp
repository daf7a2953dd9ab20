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
    return sendPieces(bytes, false).sent == bytes.size();
}

DeviceLine::GivenWay PacedLine::sendUntilHostSpeaks(std::span<const std::uint8_t> bytes) {
    return sendPieces(bytes, true);
}

std::size_t PacedLine::answerSlice() const {
    return m_pacer.paced() ? m_pacer.chunkSize() : DeviceLine::answerSlice();
}

DeviceLine::GivenWay PacedLine::sendPieces(std::span<const std::uint8_t> bytes,
                                           bool untilHostSpeaks) {
    const std::size_t chunk = m_pacer.chunkSize();
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
        const auto part = bytes.subspan(offset, std::min(chunk, bytes.size() - offset));
        m_pacer.beforeSend(part.size());
        // Looked at after the wait for the line, right before the write: a busy machine can
        // hold the device up in that wait for longer than a host takes to give up, release
        // the device and close, and for the next host to open. Written then, the piece would
        // reach that next host as the start of its own answer.
        if (untilHostSpeaks && m_terminal.hostSent()) {
            return {offset, true};
        }
        if (m_stop.load() || !m_terminal.write(part)) {
            return {offset, false};
        }
    }
    return {bytes.size(), false};
}

void PacedLine::expectWrite(std::size_t count) {
    m_pacer.expectWrite(count);
}

void PacedLine::vanish() {
    m_terminal.hangUp();
}

} // namespace krn::sim
