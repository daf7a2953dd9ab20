#pragma once

#include "DeviceLine.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace krn::fuzz {

/// The device's end of a line on which the host plays a script: pieces of bytes, each handed
/// over as soon as the device asks, with a pause between two pieces (one receive that times out,
/// at once). Once the script is played, every receive times out and `finished` is set, which
/// ends the emulator's loop. Nothing waits in real time.
class ScriptedDeviceLine final : public sim::DeviceLine {
public:
    ScriptedDeviceLine(std::vector<std::span<const std::uint8_t>> pieces,
                       std::atomic<bool>& finished);

    [[nodiscard]] std::size_t receive(std::span<std::uint8_t> into,
                                      std::chrono::milliseconds timeout) override;
    bool send(std::span<const std::uint8_t> bytes) override;
    /// The host of a script is silent while the device sends: its next piece comes with the
    /// device's next look at the line.
    GivenWay sendUntilHostSpeaks(std::span<const std::uint8_t> bytes) override {
        return {send(bytes) ? bytes.size() : 0, false};
    }
    void expectWrite(std::size_t) override {}
    void vanish() override { m_vanished = true; }

    /// How many bytes the device sent.
    [[nodiscard]] std::size_t sent() const { return m_sent; }
    [[nodiscard]] bool vanished() const { return m_vanished; }

private:
    std::vector<std::span<const std::uint8_t>> m_pieces;
    std::atomic<bool>& m_finished;
    std::size_t m_piece = 0;
    std::size_t m_offset = 0;
    std::size_t m_sent = 0;
    bool m_vanished = false;
};

} // namespace krn::fuzz
