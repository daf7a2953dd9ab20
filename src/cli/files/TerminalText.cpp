/*
 * Makes settings texts harmless to print on a terminal. escaped walks the bytes one unit at a
 * time. Printable ASCII is copied. A byte at or above 0x80 is copied together with its
 * continuation bytes when printableSequence accepts them as one printable UTF-8 character.
 * Anything else is written by appendEscape one byte at a time. shown chooses between escaping and
 * the raw bytes, and standardOutputIsTerminal tells callers which one to ask for.
 */
#include "files/TerminalText.h"

#include <cstdint>
#include <unistd.h>

namespace krn::cli {

namespace {

// Tab, newline and carriage return get their C escapes. Any other byte becomes \x followed by two
// lowercase hex digits, so 0x1B gives \x1b.
void appendEscape(std::string& out, std::uint8_t byte) {
    switch (byte) {
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        break;
    }
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

/// The length of the valid UTF-8 sequence of a printable character at the start of `bytes`;
/// 0 when there is none (a stray byte, an overlong or cut sequence, a C1 control).
std::size_t printableSequence(std::string_view bytes) {
    const auto lead = static_cast<std::uint8_t>(bytes[0]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    // Continuation bytes, and the lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF, can only start overlong
    // or out-of-range sequences, so they are refused before decoding.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off at the end of the text is refused, and its lead byte is then escaped on
    // its own.
    if (bytes.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(bytes[i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // Gives the smallest code point each length may encode; anything below it is overlong. For
    // example, E0 80 80 decodes to 0 and is refused. Surrogates and code points above 0x10FFFF are
    // refused as well.
    constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid =
        code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    // Once the overlong check has passed, only a two-byte sequence can land here, with a code in
    // 0x80 to 0x9F.
    const bool c1Control = code <= 0x9F;
    return valid && !c1Control ? length : 0;
}

} // namespace

bool TerminalText::standardOutputIsTerminal() {
    // isatty returns 1 only for a terminal.
    return ::isatty(STDOUT_FILENO) == 1;
}

std::string TerminalText::escaped(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const auto byte = static_cast<std::uint8_t>(bytes[0]);
        std::size_t taken = 1;
        // DEL (0x7F) and the C0 controls fall through to the escape branch.
        if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
        } else if (const std::size_t sequence = byte >= 0x80 ? printableSequence(bytes) : 0) {
            out.append(bytes.substr(0, sequence));
            taken = sequence;
        } else {
            appendEscape(out, byte);
        }
        bytes.remove_prefix(taken);
    }
    return out;
}

std::string TerminalText::shown(std::string_view bytes, bool forTerminal) {
    return forTerminal ? escaped(bytes) : std::string(bytes);
}

} // namespace krn::cli
