#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace krn::sim {

/// Keeps what crosses the emulated line to the time a real line takes: 10 bits a byte (start
/// bit, 8 data bits, stop bit) at the chosen rate. Rate 0 means no pacing.
///
/// Incoming bytes are taken at the line rate too, so that a host's long write is held up as a
/// real line holds it. One thing a pseudo-terminal does differently: the host's write returns
/// while kilobytes of it still wait in the terminal's queue, and the host's wait for the answer
/// starts then. So once the host has finished writing, the rest of a write that the device
/// expects is taken faster when taking it at the line rate would outlast kMaxTailTime.
class LinePacer {
public:
    using Clock = std::chrono::steady_clock;

    /// The longest time that what is left of a long write may take once the host's write has
    /// returned; a host waits 1000 ms for the answer.
    static constexpr std::chrono::milliseconds kMaxTailTime{700};
    /// How long the host must have stopped writing before its write counts as returned.
    static constexpr std::chrono::milliseconds kRoomSettle{10};

    explicit LinePacer(std::int32_t rate);

    [[nodiscard]] bool paced() const { return m_rate > 0; }

    /// How much of the line is handed over, or taken in, at a time. A USB adapter too hands
    /// what it received to the host only every few milliseconds, and the host's byte time-out
    /// is 50 ms. Each step wakes the device once (250 times a second), so that one machine can
    /// run a hundred devices and more. No byte is handed over before it would have arrived, and
    /// the last byte of an answer arrives at its wire time.
    static constexpr std::chrono::milliseconds kStep{4};

    /// How many bytes to hand over at a time: kStep of the line, at least one.
    [[nodiscard]] std::size_t chunkSize() const;

    /// Waits until `count` more bytes would have reached the host, then books them.
    void beforeSend(std::size_t count);

    /// Tells the pacer that the host is about to send one write of `count` bytes.
    void expectWrite(std::size_t count);

    /// Waits until `count` bytes just taken off the line would have arrived. `hostWriting`
    /// tells whether the host is still held up in a write.
    void afterReceive(std::size_t count, bool hostWriting);

    /// The wire time of `count` bytes.
    [[nodiscard]] Clock::duration wireTime(std::size_t count) const;

private:
    [[nodiscard]] Clock::duration receiveTime(std::size_t count, bool hostWriting);

    std::int32_t m_rate = 0;
    Clock::time_point m_sendFree{};
    Clock::time_point m_receiveFree{};
    bool m_heardSinceSend = true; // the host has sent something since our last bytes
    std::size_t m_owed = 0;       // bytes of an expected write not taken yet
    std::optional<Clock::time_point> m_roomSince; // since when the host has not been writing
    bool m_inTail = false;    // the host's write has returned; the rest is queued
    double m_tailScale = 1.0; // how much faster than the line the rest is taken
};

} // namespace krn::sim
