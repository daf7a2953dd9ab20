/*
 * Keeps one status text per port in a map sorted by port name, and draws them all on a single
 * terminal line. Every public call holds the mutex, so drawing, erasing and the writes passed to
 * writeAbove never interleave across threads. m_drawn records whether the line is on screen, so
 * erase only clears what was drawn.
 */
#include "output/ProgressLine.h"

#include <string_view>

namespace krn::cli {

namespace {

// A carriage return to column 0, then the ANSI erase to the end of the line.
constexpr const char* kEraseLine = "\r\x1b[K";

} // namespace

ProgressLine::ProgressLine(std::FILE* terminal)
    : m_terminal(terminal) {}

void ProgressLine::show(const std::string& port, const std::string& text) {
    const std::lock_guard lock(m_mutex);
    m_shown[port] = text;
    draw();
}

void ProgressLine::remove(const std::string& port) {
    const std::lock_guard lock(m_mutex);
    if (m_shown.erase(port) > 0) {
        draw();
    }
}

void ProgressLine::writeAbove(const std::function<void()>& write) {
    const std::lock_guard lock(m_mutex);
    erase();
    write();
    // When no port is left, the line stays erased.
    if (!m_shown.empty()) {
        draw();
    }
}

void ProgressLine::erase() {
    if (m_drawn) {
        std::fputs(kEraseLine, m_terminal);
        m_drawn = false;
    }
}

void ProgressLine::draw() {
    std::string line = kEraseLine;
    std::string_view gap;
    for (const auto& [port, text] : m_shown) {
        line += std::string(gap) + port + ": " + text;
        gap = "   ";
    }
    std::fputs(line.c_str(), m_terminal);
    std::fflush(m_terminal);
    // Drawing an empty map still erases the old line; m_drawn then stays false.
    m_drawn = !m_shown.empty();
}

} // namespace krn::cli
