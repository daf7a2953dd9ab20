#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace krn::sim {

/// Keeps what crosses the emulated line to the time a real line takes: 10 bits a byte (start
/// bit, 8 data bits, stop bit) at the chosen rate. Rate 0 means no pacing.
///
/// Incoming bytes are taken at the line rate too, so that a host's long write is held up as a
/// real line holds it. One thing a pseudo-terminal does differently: the host's write returns
/// while the last few kilobytes still wait in the terminal's queue, and the host's wait for the
/// answer starts then. So the tail of a long write that the device expects is taken faster when
/// taking it at the line rate would outlast kMaxTailTime.
class LinePacer {
public:
    using Clock = std::chrono::steady_clock;

    /// Bytes of a host's write that can still be queued in the terminal when the write returns
    /// (about 4.4 KiB on Linux), with room to spare.
    static constexpr std::size_t kTerminalQueue = 6144;
    /// The longest time the tail of a long write may take; a host waits 1000 ms for the answer.
    static constexpr std::chrono::milliseconds kMaxTailTime{600};

    explicit LinePacer(std::int32_t rate);

    [[nodiscard]] bool paced() const { return m_rate > 0; }

    /// How many bytes to hand over at a time: about a millisecond of the line, at least one.
    [[nodiscard]] std::size_t chunkSize() const;

    /// Waits until `count` more bytes would have reached the host, then books them; `continues`
    /// when they follow the previous bytes within one answer.
    void beforeSend(std::size_t count, bool continues);

    /// Tells the pacer that the host is about to send one write of `count` bytes.
    void expectWrite(std::size_t count);

    /// Waits until `count` bytes just taken off the line would have arrived.
    void afterReceive(std::size_t count);

    /// The wire time of `count` bytes.
    [[nodiscard]] Clock::duration wireTime(std::size_t count) const;

private:
    [[nodiscard]] Clock::duration receiveTime(std::size_t count);

    std::int32_t m_rate = 0;
    Clock::time_point m_sendFree{};
    Clock::time_point m_receiveFree{};
    std::size_t m_owed = 0;   // bytes of an expected write not taken yet
    double m_tailScale = 1.0; // how much faster than the line its tail is taken
};

} // namespace krn::sim
