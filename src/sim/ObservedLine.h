#pragma once

#include "DeviceLine.h"
#include "serial/LineObserver.h"

namespace krn::sim {

/// The device's line as the device sees it, told to an observer (the device's trace): every
/// byte received and sent, when. A receive that found nothing is the device's idle look at the
/// line and is not told. It uses the line and the observer; it owns neither.
class ObservedLine final : public DeviceLine {
public:
    ObservedLine(DeviceLine& line, LineObserver& observer);

    [[nodiscard]] std::size_t receive(std::span<std::uint8_t> into,
                                      std::chrono::milliseconds timeout) override;
    bool send(std::span<const std::uint8_t> bytes) override;
    GivenWay sendUntilHostSpeaks(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] std::size_t answerSlice() const override { return m_line.answerSlice(); }
    void expectWrite(std::size_t count) override { m_line.expectWrite(count); }
    void vanish() override;

private:
    DeviceLine& m_line;
    LineObserver& m_observer;
};

} // namespace krn::sim
