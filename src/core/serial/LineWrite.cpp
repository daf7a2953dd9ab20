/*
 * Writes a whole span to a descriptor that may be non-blocking, taking partial writes as they come
 * and retrying interrupted calls; when the driver has no room, it waits in poll() up to
 * kWriteStall for room, and fails on a time-out, a hung-up line or any other error.
 */
#include "LineWrite.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace krn::line {

namespace {

bool waitWritable(int fd) {
    for (;;) {
        pollfd entry{fd, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(kWriteStall.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A descriptor that reports room together with a hang-up or an error counts as not
        // writable, so the write ends instead of trying again.
        return ready > 0 && (entry.revents & POLLOUT) != 0 &&
               (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
    }
}

} // namespace

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!waitWritable(fd)) {
                return false;
            }
        } else {
            // A write that took nothing without reporting an error ends the write as failed too.
            return false;
        }
    }
    return true;
}

} // namespace krn::line
