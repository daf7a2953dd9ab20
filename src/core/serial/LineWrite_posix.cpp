/*
 * Runs a LineWrite. run() hands the bytes to the driver one piece at a time and holds back while
 * TIOCOUTQ reports more than a piece queued; drain() then waits for an empty queue and finishes
 * with tcdrain(). Every wait goes through waitFor(), which polls the line and the wake-up
 * descriptor in ticks that never run past the stall deadline. progressed() moves that deadline
 * m_stall ahead whenever the driver takes bytes or its queue shrinks, and a cancel seen at any
 * check flushes the driver's output through cancel().
 */
#include "LineWrite.h"

#include "WireTime.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace krn::line {

namespace {

constexpr std::chrono::milliseconds kLeastTick{5};
constexpr std::chrono::milliseconds kMostTick{50};

} // namespace

LineWrite::LineWrite(int fd, int wakeFd, const std::atomic<bool>& cancelled, std::int32_t rate)
    : LineWrite(fd, wakeFd, cancelled, rate, writeStall(rate)) {}

LineWrite::LineWrite(int fd, int wakeFd, const std::atomic<bool>& cancelled, std::int32_t rate,
                     std::chrono::milliseconds stall)
    : m_fd(fd)
    , m_wakeFd(wakeFd)
    , m_cancelled(cancelled)
    , m_piece(writePiece(rate))
    , m_stall(stall)
    // The queue is looked at twice a piece: often enough to hand over the next one before the
    // line runs dry.
    , m_tick(std::clamp(std::chrono::ceil<std::chrono::milliseconds>(wireTime(m_piece, rate) / 2),
                        kLeastTick, kMostTick)) {}

LineWrite::Outcome LineWrite::run(std::span<const std::uint8_t> bytes) {
    // Starts the stall deadline from now; left stale from an earlier write, it would make the
    // first wait report Stalled at once.
    progressed();
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (m_cancelled.load()) {
            return cancel();
        }
        // The driver's queue is kept at about one piece, so a cancel finds little queued; continue
        // goes back to the cancel check before anything more is written.
        if (queued() > m_piece) {
            if (const Wait wait = waitFor(Need::Piece); wait != Wait::Ready) {
                return endedBy(wait);
            }
            continue;
        }
        // The last piece may be shorter than m_piece.
        const std::size_t piece = std::min(m_piece, bytes.size() - sent);
        const ssize_t n = ::write(m_fd, bytes.data() + sent, piece);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            progressed();
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (const Wait wait = waitFor(Need::Room); wait != Wait::Ready) {
                return endedBy(wait);
            }
        } else {
            // EIO and ENXIO mean the device has gone; any other error, or a write that took
            // nothing, counts as a refusal.
            return n < 0 && (errno == EIO || errno == ENXIO) ? Outcome::LineLost : Outcome::Refused;
        }
    }
    return drain();
}

LineWrite::Outcome LineWrite::drain() {
    if (m_cancelled.load()) {
        return cancel();
    }
    // A line that cannot report its queue shows zero here and goes straight to tcdrain().
    if (queued() > 0) {
        if (const Wait wait = waitFor(Need::Empty); wait != Wait::Ready) {
            return endedBy(wait);
        }
    }
    // What is left is the few bytes in the chip's own buffer, a few milliseconds of the line.
    return tcdrain(m_fd) == 0 || errno == ENOTTY || errno == EINVAL ? Outcome::Sent
                                                                    : Outcome::Refused;
}

// Ready is never passed in by run() or drain(); like Stalled, it maps to Stalled.
LineWrite::Outcome LineWrite::endedBy(Wait wait) {
    switch (wait) {
    case Wait::Cancelled:
        return cancel();
    case Wait::LineLost:
        return Outcome::LineLost;
    case Wait::Stalled:
    case Wait::Ready:
        break;
    }
    return Outcome::Stalled;
}

// For Piece and Empty the line is polled for no events, so poll() wakes only for a hang-up, an
// error, the wake-up or the tick, after which the queue is read again.
LineWrite::Wait LineWrite::waitFor(Need need) {
    for (;;) {
        const auto now = Clock::now();
        if (now >= m_deadline) {
            return Wait::Stalled;
        }
        const auto untilStall = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - now);
        std::array<pollfd, 2> fds{
            pollfd{m_fd, static_cast<short>(need == Need::Room ? POLLOUT : 0), 0},
            pollfd{m_wakeFd, POLLIN, 0}};
        const int ready =
            ::poll(fds.data(), fds.size(), static_cast<int>(std::min(untilStall, m_tick).count()));
        // EINTR goes around the loop again; any other poll failure is taken as a lost line.
        if (ready < 0 && errno != EINTR) {
            return Wait::LineLost;
        }
        // The wake-up count is read so that it does not stay pending and end every later poll at
        // once.
        if ((fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            (void)!::read(m_wakeFd, &count, sizeof count);
        }
        // A cancel is checked before readiness, so it wins even when the line became ready in the
        // same poll.
        if (m_cancelled.load()) {
            return Wait::Cancelled;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return Wait::LineLost;
        }
        // Only a queue that shrank counts as progress; one that stayed the same or grew lets the
        // deadline come nearer.
        const std::size_t left = queued();
        if (left < m_lastQueued) {
            progressed();
        }
        m_lastQueued = left;
        const bool met = need == Need::Room    ? (fds[0].revents & POLLOUT) != 0
                         : need == Need::Piece ? left <= m_piece
                                               : left == 0;
        if (met) {
            return Wait::Ready;
        }
    }
}

LineWrite::Outcome LineWrite::cancel() {
    // Bytes that the driver still holds would keep the device listening to a command given up.
    (void)tcflush(m_fd, TCOFLUSH);
    return Outcome::Cancelled;
}

std::size_t LineWrite::queued() const {
    int count = 0;
    // A line that cannot tell (a pseudo-terminal) has nothing queued that a wait would see.
    return ::ioctl(m_fd, TIOCOUTQ, &count) == 0 && count > 0 ? static_cast<std::size_t>(count) : 0;
}

// m_lastQueued becomes the baseline against which waitFor() measures the next shrink.
void LineWrite::progressed() {
    m_deadline = Clock::now() + m_stall;
    m_lastQueued = queued();
}

} // namespace krn::line
