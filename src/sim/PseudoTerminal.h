#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace krn::sim {

/// The master side of a pseudo-terminal: the device's end of the line, whose terminal path a
/// host opens as its serial port. It also keeps one descriptor of the terminal open, so that a
/// host may close the port and open it again without the device seeing a hang-up in between.
class PseudoTerminal {
public:
    /// Creates the pair; throws std::runtime_error when the system has none to give.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    /// The terminal path for the host, such as /dev/pts/3.
    [[nodiscard]] const std::string& terminalPath() const { return m_path; }

    /// What the host wrote, up to `into.size()` bytes; 0 when nothing came within `timeout`.
    [[nodiscard]] std::size_t read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout);

    /// True when the host has sent something that has not been read yet.
    [[nodiscard]] bool hostSent() const;

    /// True while a host is held up in a write because the terminal's queue is full.
    [[nodiscard]] bool hostWriting() const;

    /// Writes every byte; false when the line is closed.
    bool write(std::span<const std::uint8_t> bytes);

    /// Closes both descriptors once the host has read what was sent (or stopped reading): the
    /// host then sees the line hang up.
    void hangUp();

    /// Closes both descriptors at once.
    void close();

private:
    int m_master = -1;
    int m_terminal = -1; // kept open so that the master never reads EIO between two sessions
    std::string m_path;
};

} // namespace krn::sim
