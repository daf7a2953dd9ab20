/*
 * Implements WakeEvent on Linux with a non-blocking eventfd counter. raise() adds one to it,
 * clear() reads it and so resets it, and wait() polls it together with an optional second
 * descriptor and then clears.
 */
#include "provision/station/WakeEvent.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace krn::cli {

WakeEvent::WakeEvent()
    : m_handle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_handle < 0) {
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    }
}

WakeEvent::~WakeEvent() {
    ::close(static_cast<int>(m_handle));
}

void WakeEvent::raise() {
    const std::uint64_t one = 1;
    (void)!::write(static_cast<int>(m_handle), &one, sizeof one);
}

void WakeEvent::clear() {
    std::uint64_t count = 0;
    (void)!::read(static_cast<int>(m_handle), &count, sizeof count);
}

void WakeEvent::wait(std::optional<Waitable> other,
                     std::optional<std::chrono::milliseconds> timeout) {
    pollfd fds[2] = {{static_cast<int>(m_handle), POLLIN, 0},
                     {other ? static_cast<int>(*other) : -1, POLLIN, 0}};
    const int limit = timeout ? static_cast<int>(timeout->count()) : -1;
    while (::poll(fds, other ? 2 : 1, limit) < 0 && errno == EINTR) {
    }
    clear();
}

} // namespace krn::cli
