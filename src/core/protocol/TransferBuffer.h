#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace krn {

/// The 65536-byte buffer that one connection's markers, echoes, images and dump block pass
/// through. Each connection owns its own, so that several ports can work at once.
class TransferBuffer {
public:
    static constexpr std::size_t kSize = 0x10000;

    [[nodiscard]] std::span<std::uint8_t> bytes() { return m_bytes; }
    [[nodiscard]] std::span<std::uint8_t> first(std::size_t count) { return bytes().first(count); }

private:
    std::vector<std::uint8_t> m_bytes = std::vector<std::uint8_t>(kSize);
};

} // namespace krn
