/*
 * Gathers trace lines in one buffer until take() hands it over. stamp() starts every timed line
 * with the prefix, the seconds since the start and a label padded to six columns. line(), bytes()
 * and comment() each add one whole line. spanText() formats a duration in ms or s.
 */
#include "TraceText.h"

#include <cstdio>

namespace krn {

TraceText::TraceText(Time start, std::string prefix)
    : m_start(start)
    , m_prefix(std::move(prefix)) {}

void TraceText::stamp(Time at, std::string_view label) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at - m_start).count();
    char head[48];
    std::snprintf(
        head, sizeof head, "%6lld.%06lld  %-6.*s  ", static_cast<long long>(micros / 1000000),
        static_cast<long long>(micros % 1000000), static_cast<int>(label.size()), label.data());
    m_text += m_prefix;
    m_text += head;
}

void TraceText::line(Time at, std::string_view label, std::string_view text) {
    stamp(at, label);
    m_text += text;
    m_text += '\n';
}

void TraceText::bytes(Time at, std::size_t offset, std::span<const std::uint8_t> bytes,
                      std::uint32_t sumAfter) {
    stamp(at, "");
    char field[16];
    // At least four hex digits; offset 304 gives "0130 ".
    std::snprintf(field, sizeof field, "%04zX ", offset);
    m_text += field;
    for (std::size_t i = 0; i < kBytesPerLine; ++i) {
        // An extra space after the eighth byte splits the hex into two halves.
        if (i == kBytesPerLine / 2) {
            m_text += ' ';
        }
        if (i < bytes.size()) {
            std::snprintf(field, sizeof field, " %02X", bytes[i]);
            m_text += field;
        } else {
            // Bytes missing from a short last line keep their three columns, so the character
            // column stays in place.
            m_text += "   ";
        }
    }
    m_text += "  |";
    for (const std::uint8_t byte : bytes) {
        m_text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    }
    m_text += '|';
    // Pads the short line's characters so "sum" lines up.
    m_text.append(kBytesPerLine - bytes.size(), ' ');
    m_text += "  sum " + hex32(sumAfter) + "\n";
}

void TraceText::comment(std::string_view text) {
    m_text += m_prefix;
    m_text += "# ";
    m_text += text;
    m_text += '\n';
}

std::string TraceText::take() {
    std::string text;
    // The swap leaves the buffer empty for the next event.
    text.swap(m_text);
    return text;
}

std::string spanText(std::chrono::steady_clock::duration span) {
    const double micros =
        static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(span).count());
    char text[32];
    // 52 µs gives "0.052 ms", 12345 µs gives "12.3 ms", 1426000 µs gives "1.426 s".
    if (micros < 1000.0) {
        std::snprintf(text, sizeof text, "%.3f ms", micros / 1000.0);
    } else if (micros < 1'000'000.0) {
        std::snprintf(text, sizeof text, "%.1f ms", micros / 1000.0);
    } else {
        std::snprintf(text, sizeof text, "%.3f s", micros / 1'000'000.0);
    }
    return text;
}

} // namespace krn
