#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace krn::sim {

/// Keeps what crosses the emulated line to the time a real line takes: 10 bits a byte (start
/// bit, 8 data bits, stop bit) at the chosen rate. Rate 0 means no pacing.
///
/// A pseudo-terminal takes a whole write at once, where a real line would keep the writer
/// busy for the bytes' wire time; a host starts waiting for the device's answer as soon as its
/// write returns. So incoming bytes are paced only while their backlog is short: a longer one
/// (a 16320-byte payload) is caught up to `maxInputLag`, or the answer would come after the host
/// stopped waiting for it.
class LinePacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit LinePacer(std::int32_t rate,
                       std::chrono::milliseconds maxInputLag = std::chrono::milliseconds(250));

    [[nodiscard]] bool paced() const { return m_rate > 0; }

    /// How many bytes to hand over at a time: about a millisecond of the line, at least one.
    [[nodiscard]] std::size_t chunkSize() const;

    /// Waits until `count` more bytes would have reached the host, then books them.
    void beforeSend(std::size_t count);

    /// Waits until `count` bytes just taken off the line would have arrived; `backlog` is what
    /// still waits behind them.
    void afterReceive(std::size_t count, std::size_t backlog);

    /// The wire time of `count` bytes.
    [[nodiscard]] Clock::duration wireTime(std::size_t count) const;

private:
    std::int32_t m_rate = 0;
    std::chrono::milliseconds m_maxInputLag;
    Clock::time_point m_sendFree{};
    Clock::time_point m_receiveFree{};
};

} // namespace krn::sim
