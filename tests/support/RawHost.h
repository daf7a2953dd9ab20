#pragma once

#include "serial/SerialPort.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace krn::test {

/// A host that speaks raw bytes to a device through the real serial port, for tests that check
/// the device's side byte by byte. Failures to open or write are test failures.
class RawHost {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit RawHost(const std::string& path, std::int32_t speedIndex = 6);

    /// Sends `count` bytes of `code`.
    void marker(std::uint8_t code, std::size_t count = 16);
    void send(const Bytes& bytes);

    /// Reads up to `count` bytes within `timeout`: fewer when the device sent fewer.
    [[nodiscard]] Bytes read(std::size_t count,
                             std::chrono::milliseconds timeout = std::chrono::seconds(2));

    /// Reads up to `count` bytes, stopping at the first pause longer than `gap`: what a device
    /// that stopped halfway has sent.
    [[nodiscard]] Bytes readUntilQuiet(std::size_t count, std::chrono::milliseconds gap);

    [[nodiscard]] SerialPort& port() { return *m_port; }

private:
    std::unique_ptr<SerialPort> m_port;
};

/// The plain sum of the byte values.
[[nodiscard]] std::uint32_t byteTotal(const std::vector<std::uint8_t>& bytes);

/// `count` bytes from `offset` as one number, most significant byte first.
[[nodiscard]] std::uint32_t msbFirst(const std::vector<std::uint8_t>& bytes, std::size_t offset,
                                     std::size_t count = 4);

} // namespace krn::test
