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

    /// True when the read ended because the line went away.
    [[nodiscard]] bool lineLost() const { return m_lineLost; }

private:
    enum class Outcome { Readable, Stop };
    [[nodiscard]] Outcome waitReadable(std::chrono::steady_clock::time_point deadline);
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
