/*
 * Hands the script's pieces to the device one receive at a time, keeping which piece is current
 * and how far into it, and counts the bytes the device sends.
 */
#include "ScriptedDeviceLine.h"

#include <algorithm>

namespace krn::fuzz {

ScriptedDeviceLine::ScriptedDeviceLine(std::vector<std::span<const std::uint8_t>> pieces,
                                       std::atomic<bool>& finished)
    : m_pieces(std::move(pieces))
    , m_finished(finished) {}

std::size_t ScriptedDeviceLine::receive(std::span<std::uint8_t> into, std::chrono::milliseconds) {
    // After vanish or the last piece, every receive sets finished again and hands over nothing.
    if (m_vanished || m_piece >= m_pieces.size()) {
        m_finished.store(true);
        return 0;
    }
    const auto piece = m_pieces[m_piece];
    // A piece fully handed over costs one empty receive before the next begins: that is the pause
    // between pieces, and an empty piece is only such a pause.
    if (m_offset == piece.size()) {
        ++m_piece;
        m_offset = 0;
        return 0;
    }
    const std::size_t count = std::min(into.size(), piece.size() - m_offset);
    std::copy_n(piece.begin() + static_cast<std::ptrdiff_t>(m_offset), count, into.begin());
    m_offset += count;
    return count;
}

bool ScriptedDeviceLine::send(std::span<const std::uint8_t> bytes) {
    if (m_vanished) {
        return false;
    }
    m_sent += bytes.size();
    return true;
}

} // namespace krn::fuzz
