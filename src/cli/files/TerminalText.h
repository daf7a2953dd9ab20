#pragma once

#include <string>
#include <string_view>

namespace krn::cli {

/// Settings texts are bytes from a file that anybody may have written; on a terminal, control
/// bytes among them would be obeyed as commands (colours, titles, a cleared screen). Shown to a
/// person they are escaped, as ls does with file names; a pipe or a file gets them as they are.
class TerminalText {
public:
    /// Whether standard output is a terminal, so that texts for it are to be escaped.
    [[nodiscard]] static bool standardOutputIsTerminal();

    /// `bytes` with every control character written as an escape: \t, \n, \r, other bytes as
    /// \xHH. That covers C0 and DEL, the C1 controls (as bytes and as UTF-8), and bytes that
    /// are not part of a valid UTF-8 sequence, which a terminal may read as C1 controls. Valid
    /// UTF-8 and printable ASCII pass unchanged.
    [[nodiscard]] static std::string escaped(std::string_view bytes);

    /// escaped() when `forTerminal`, else the bytes as they are.
    [[nodiscard]] static std::string shown(std::string_view bytes, bool forTerminal);
};

} // namespace krn::cli
