#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace krn::line {

/// One write to a serial line that can be stopped at any moment, on a non-blocking descriptor.
/// The bytes go out in pieces of about 50 ms of the line (writePiece()), and the next piece is
/// handed over only once the driver's queue is down to about one piece, so that a cancel never
/// has seconds of bytes queued before it. Every wait watches the wake-up event beside the line;
/// a cancel discards what the driver still holds (tcflush(TCOFLUSH)) and ends the write.
///
/// The write returns once its bytes have left (the driver's output queue is empty), as a
/// synchronous write does, or fails when the line has made no progress, neither taking bytes
/// nor sending queued ones, for writeStall() of its rate.
class LineWrite {
public:
    enum class Outcome { Sent, Cancelled, Stalled, LineLost, Refused };

    /// `rate` in bit/s sizes the pieces and the stall limit; `stall` overrides that limit.
    LineWrite(int fd, int wakeFd, const std::atomic<bool>& cancelled, std::int32_t rate);
    LineWrite(int fd, int wakeFd, const std::atomic<bool>& cancelled, std::int32_t rate,
              std::chrono::milliseconds stall);

    [[nodiscard]] Outcome run(std::span<const std::uint8_t> bytes);

private:
    using Clock = std::chrono::steady_clock;
    enum class Wait { Ready, Cancelled, Stalled, LineLost };
    /// What a wait waits for: room in the driver, its queue down to a piece, its queue empty.
    enum class Need { Room, Piece, Empty };

    /// Waits for `need`; queued bytes that leave meanwhile count as progress.
    [[nodiscard]] Wait waitFor(Need need);
    /// The outcome of a wait that did not end Ready.
    [[nodiscard]] Outcome endedBy(Wait wait);
    [[nodiscard]] Outcome drain();
    [[nodiscard]] Outcome cancel();
    [[nodiscard]] std::size_t queued() const;
    void progressed();

    int m_fd = -1;
    int m_wakeFd = -1;
    const std::atomic<bool>& m_cancelled;
    std::size_t m_piece = 16;
    std::chrono::milliseconds m_stall{0};
    std::chrono::milliseconds m_tick{0};
    Clock::time_point m_deadline;
    std::size_t m_lastQueued = 0;
};

} // namespace krn::line
