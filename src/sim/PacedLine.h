#pragma once

#include "DeviceLine.h"
#include "LinePacer.h"
#include "PseudoTerminal.h"

#include <atomic>

namespace krn::sim {

/// The device's line over a pseudo-terminal, at the pace of the emulated line rate.
/// It uses the terminal and the pacer; it owns neither. A send gives up when `stop` is set, so
/// that a slow transfer does not hold up the end of the program.
class PacedLine final : public DeviceLine {
public:
    PacedLine(PseudoTerminal& terminal, LinePacer& pacer, const std::atomic<bool>& stop);

    [[nodiscard]] std::size_t receive(std::span<std::uint8_t> into,
                                      std::chrono::milliseconds timeout) override;
    bool send(std::span<const std::uint8_t> bytes) override;
    GivenWay sendUntilHostSpeaks(std::span<const std::uint8_t> bytes) override;
    /// A paced line looks once a step of its pacer.
    [[nodiscard]] std::size_t answerSlice() const override;
    void expectWrite(std::size_t count) override;
    void vanish() override;

private:
    GivenWay sendPieces(std::span<const std::uint8_t> bytes, bool untilHostSpeaks);

    PseudoTerminal& m_terminal;
    LinePacer& m_pacer;
    const std::atomic<bool>& m_stop;
};

} // namespace krn::sim
