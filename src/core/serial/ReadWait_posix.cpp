#include "ReadWait.h"

#include <array>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace krn::line {

namespace {

timespec toTimespec(std::chrono::nanoseconds span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    return timespec{static_cast<time_t>(seconds.count()),
                    static_cast<long>((span - seconds).count())};
}

} // namespace

ReadWait::ReadWait(int fd, int wakeFd, const std::atomic<std::uint64_t>& purges,
                   const std::atomic<bool>& cancelled, std::chrono::milliseconds timeout)
    : m_fd(fd)
    , m_wakeFd(wakeFd)
    , m_purges(purges)
    , m_cancelled(cancelled)
    , m_timeout(timeout) {}

bool ReadWait::begin() {
    // A purge that came before this read must not end it: forget its wake-up first, then
    // count from here.
    drainWake();
    m_purgesAtStart = m_purges.load();
    return !m_cancelled.load();
}

std::size_t ReadWait::run(std::span<std::uint8_t> into) {
    if (!begin()) {
        return 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    std::size_t got = 0;
    while (got < into.size()) {
        const ssize_t n = ::read(m_fd, into.data() + got, into.size() - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            m_lineLost = true; // hung up, or the device is gone (EIO, ENXIO)
            return got;
        }
        if (errno == EAGAIN && waitReadable(deadline) == Outcome::Stop) {
            return got;
        }
    }
    return got;
}

std::size_t ReadWait::runArrived(std::span<std::uint8_t> into, std::chrono::nanoseconds gather) {
    if (into.empty() || !begin()) {
        return 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    for (;;) {
        if (waitReadable(deadline) == Outcome::Stop) {
            return 0;
        }
        // One wake-up for a handful of bytes: the ones behind the first are on their way.
        if (gather > std::chrono::nanoseconds::zero() &&
            sleepUntil(std::chrono::steady_clock::now() + gather) == Outcome::Stop) {
            return 0;
        }
        const ssize_t n = ::read(m_fd, into.data(), into.size());
        if (n > 0) {
            return static_cast<std::size_t>(n);
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            m_lineLost = true; // hung up, or the device is gone (EIO, ENXIO)
            return 0;
        }
        // EAGAIN: a purge on another thread took the bytes; the wait goes on to its deadline.
    }
}

ReadWait::Outcome ReadWait::sleepUntil(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto remaining = deadline - std::chrono::steady_clock::now();
        if (remaining <= std::chrono::nanoseconds::zero()) {
            return Outcome::Readable;
        }
        pollfd wake{m_wakeFd, POLLIN, 0};
        const timespec wait = toTimespec(remaining);
        const int ready = ppoll(&wake, 1, &wait, nullptr);
        if (ready < 0 && errno != EINTR) {
            return Outcome::Stop;
        }
        if (ready > 0 && wokenForUs()) {
            return Outcome::Stop;
        }
    }
}

bool ReadWait::wokenForUs() {
    drainWake();
    return m_purges.load() != m_purgesAtStart || m_cancelled.load();
}

ReadWait::Outcome ReadWait::waitReadable(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto remaining = deadline - std::chrono::steady_clock::now();
        if (remaining <= std::chrono::nanoseconds::zero()) {
            return Outcome::Stop;
        }
        std::array<pollfd, 2> fds{pollfd{m_fd, POLLIN, 0}, pollfd{m_wakeFd, POLLIN, 0}};
        const timespec wait = toTimespec(remaining);
        const int ready = ppoll(fds.data(), fds.size(), &wait, nullptr);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return Outcome::Stop;
        }
        if ((fds[1].revents & POLLIN) != 0 && wokenForUs()) {
            return Outcome::Stop;
        }
        const short line = fds[0].revents;
        if ((line & POLLIN) != 0) {
            return Outcome::Readable;
        }
        // A hang-up is reported for as long as it lasts: waiting on would spin until the
        // deadline, so a line that went away ends the read at once.
        if ((line & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            m_lineLost = true;
            return Outcome::Stop;
        }
    }
}

void ReadWait::drainWake() {
    std::uint64_t count = 0;
    (void)!::read(m_wakeFd, &count, sizeof count);
}

} // namespace krn::line
