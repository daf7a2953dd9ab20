#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace krn::test {

/// A pseudo-terminal whose master side the test plays as the device, while the code under test
/// opens the terminal path as its serial port. The master is raw; closing it makes the line
/// vanish under whoever holds the terminal.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    [[nodiscard]] const std::string& terminalPath() const { return m_path; }

    /// Sends bytes to the host side.
    void send(std::span<const std::uint8_t> bytes);

    /// Receives what the host side sent: returns once `count` bytes came or `timeout` passed.
    [[nodiscard]] std::vector<std::uint8_t> receive(std::size_t count,
                                                    std::chrono::milliseconds timeout);

    /// The master side, for a test that waits on it itself.
    [[nodiscard]] int masterFd() const { return m_master; }

    /// Closes the master side: the device is gone.
    void closeMaster();

private:
    int m_master = -1;
    std::string m_path;
};

} // namespace krn::test
