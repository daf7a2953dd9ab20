/*
 * Creates a symbolic link under a fixed name to the terminal, and removes it on destruction,
 * ignoring any error there.
 */
#include "TerminalLink.h"

#include <system_error>

namespace krn::sim {

TerminalLink::TerminalLink(std::filesystem::path link, const std::filesystem::path& terminal)
    : m_link(std::move(link)) {
    if (m_link.empty()) {
        return;
    }
    // symlink_status looks at the link itself, not its target. So a dangling link from an earlier
    // run is still found and removed, while any other existing entry is refused.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(m_link))) {
        std::filesystem::remove(m_link);
    } else if (std::filesystem::exists(std::filesystem::symlink_status(m_link))) {
        const std::filesystem::path taken = m_link;
        m_link.clear();
        throw std::filesystem::filesystem_error("not replacing something that is not a link", taken,
                                                std::make_error_code(std::errc::file_exists));
    }
    std::filesystem::create_symlink(terminal, m_link);
}

TerminalLink::~TerminalLink() {
    if (!m_link.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_link, ignored);
    }
}

} // namespace krn::sim
