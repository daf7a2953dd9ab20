#pragma once

#include <filesystem>

namespace krn::sim {

/// A symbolic link with a fixed name to the emulated device's terminal, whose own path changes
/// from run to run. Removed when the object goes.
class TerminalLink {
public:
    /// Makes `link` point to `terminal`, replacing a stale link of an earlier run; an empty
    /// `link` makes nothing. Throws std::filesystem::filesystem_error when it cannot, and
    /// refuses to replace anything that is not a symbolic link.
    TerminalLink(std::filesystem::path link, const std::filesystem::path& terminal);
    ~TerminalLink();
    TerminalLink(const TerminalLink&) = delete;
    TerminalLink& operator=(const TerminalLink&) = delete;

private:
    std::filesystem::path m_link;
};

} // namespace krn::sim
