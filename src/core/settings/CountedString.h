#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace krn {

/// The length-prefixed texts of a settings file. The writer picks the shortest prefix:
/// one byte for 0..254, 0xFF and 16 bits for 255..65533, 0xFF 0xFF 0xFF and 32 bits above,
/// numbers least significant byte first. The reader also takes the longer prefixes for any
/// length, and wide texts (0xFF 0xFE 0xFF, a second prefix, UTF-16LE units) converted to
/// Latin-1 bytes with "?" for a character outside it.
class CountedString {
public:
    /// Writes the prefix and the bytes of `text`; stream failures show in `out`.
    static void write(std::ostream& out, std::string_view text);

    /// Reads one counted string, or nothing when the input ends inside it, a length runs past
    /// the end of the input, or a wide prefix holds a second wide marker. A length is checked
    /// against what the input still holds before any memory is taken for it.
    [[nodiscard]] static std::optional<std::string> read(std::istream& in);
};

} // namespace krn
