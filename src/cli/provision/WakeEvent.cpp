/*
 * Wraps a nonblocking eventfd: raise() adds one to its counter and clear() reads it back to zero,
 * so neither call waits; a failed eventfd throws from the constructor.
 */
#include "WakeEvent.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace krn::cli {

WakeEvent::WakeEvent()
    : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_fd < 0) {
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    }
}

WakeEvent::~WakeEvent() {
    ::close(m_fd);
}

void WakeEvent::raise() {
    const std::uint64_t one = 1;
    (void)!::write(m_fd, &one, sizeof one);
}

void WakeEvent::clear() {
    std::uint64_t count = 0;
    (void)!::read(m_fd, &count, sizeof count);
}

} // namespace krn::cli
