#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace krn::sim {

/// The device's end of the serial line.
class DeviceLine {
public:
    virtual ~DeviceLine() = default;

    /// Takes what the host has sent, up to `into.size()` bytes: returns as soon as at least one
    /// byte is there, or 0 when `timeout` passed first.
    [[nodiscard]] virtual std::size_t receive(std::span<std::uint8_t> into,
                                              std::chrono::milliseconds timeout) = 0;

    /// Sends bytes to the host; false when the line is gone.
    virtual bool send(std::span<const std::uint8_t> bytes) = 0;

    /// How a send that gives way to the host ended.
    struct GivenWay {
        std::size_t sent = 0;   ///< the bytes that went out
        bool hostSpoke = false; ///< it stopped because the host had begun to send
    };

    /// Sends bytes as send() does, but stops before the first piece that would go out once the
    /// host has begun to send. All of them went out when `sent` is their count.
    virtual GivenWay sendUntilHostSpeaks(std::span<const std::uint8_t> bytes) = 0;

    /// How much of a long answer goes out before the device looks whether the host has spoken:
    /// what it sends after the host has given up reaches the host's next connection as noise.
    /// A line that hands bytes over in steps looks once a step.
    [[nodiscard]] virtual std::size_t answerSlice() const { return 16; }

    /// Tells the line that the host is about to send one write of `count` bytes, so that a
    /// paced line can time its end.
    virtual void expectWrite(std::size_t count) = 0;

    /// Drops the line, as a device that is switched off or unplugged.
    virtual void vanish() = 0;
};

} // namespace krn::sim
