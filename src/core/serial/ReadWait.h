#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace krn::line {

/// One read of a serial line under a total time-out, on a non-blocking descriptor. It waits with
/// poll() against a monotonic deadline, so that time-outs of a few milliseconds hold, and also
/// watches a wake-up event that a purge or a cancel on another thread signals.
class ReadWait {
public:
    /// `purges` counts the purges of the port; a change during the wait ends it. While
    /// `cancelled` is set, the read returns at once.
    ReadWait(int fd, int wakeFd, const std::atomic<std::uint64_t>& purges,
             const std::atomic<bool>& cancelled, std::chrono::milliseconds timeout);

    /// Fills `into` and returns its size, or returns early with what arrived when the time-out
    /// passes, a purge or a cancel happens or the line goes away (hang-up, EIO, ENXIO).
    [[nodiscard]] std::size_t run(std::span<std::uint8_t> into);

    /// Waits until a byte arrives (the time-out is a limit on silence), lets `gather` pass for
    /// more to arrive, then takes what is there, up to `into.size()`, in one read. 0 when the
    /// time-out passed with no byte, a purge or a cancel came, or the line went away.
    [[nodiscard]] std::size_t runArrived(std::span<std::uint8_t> into,
                                         std::chrono::nanoseconds gather);

    /// True when the read ended because the line went away.
    [[nodiscard]] bool lineLost() const { return m_lineLost; }

private:
    enum class Outcome { Readable, Stop };
    /// False at once when cancelled; otherwise starts counting purges from here.
    [[nodiscard]] bool begin();
    [[nodiscard]] Outcome waitReadable(std::chrono::steady_clock::time_point deadline);
    /// Waits until `deadline` for nothing but a purge or a cancel: Stop when one came.
    [[nodiscard]] Outcome sleepUntil(std::chrono::steady_clock::time_point deadline);
    /// True when the wake-up that ended a wait meant this read: a purge since it began, or a
    /// cancel.
    [[nodiscard]] bool wokenForUs();
    void drainWake();

    int m_fd = -1;
    int m_wakeFd = -1;
    const std::atomic<std::uint64_t>& m_purges;
    const std::atomic<bool>& m_cancelled;
    std::uint64_t m_purgesAtStart = 0;
    bool m_lineLost = false;
    std::chrono::milliseconds m_timeout{0};
};

} // namespace krn::line
