#pragma once

#include "DeviceCommand.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace krn::sim {

/// Finds commands in the bytes that the host sends: a run of identical bytes of a known code,
/// as long as that command's marker. Anything else is line noise and is passed over.
class MarkerDetector {
public:
    /// Takes one byte; the command when it completes a marker.
    [[nodiscard]] std::optional<CommandCode> push(std::uint8_t byte);

    /// Bytes taken since the last marker that belong to no marker so far.
    [[nodiscard]] std::size_t pendingBytes() const { return m_pending; }

    /// Forgets a partial run, for example after a payload was taken off the line.
    void reset();

private:
    std::uint8_t m_code = 0;
    std::size_t m_run = 0;
    std::size_t m_pending = 0;
};

} // namespace krn::sim
