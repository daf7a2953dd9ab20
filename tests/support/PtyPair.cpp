/*
 * Opens a pseudo-terminal and gives its slave path (m_path) to the code under test to open, while
 * the test reads and writes the master end with send and receive. The master is set raw, so bytes
 * pass unchanged with no echo or line editing.
 */
#include "PtyPair.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace krn::test {

PtyPair::PtyPair() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(errno));
    }
    m_path = ptsname(m_master);
    termios tio{};
    tcgetattr(m_master, &tio);
    cfmakeraw(&tio);
    tcsetattr(m_master, TCSANOW, &tio);
}

PtyPair::~PtyPair() {
    closeMaster();
}

void PtyPair::send(std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + sent, bytes.size() - sent);
        // Interrupted writes and writes of 0 bytes are tried again; other errors throw.
        if (n < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("pty write: ") + std::strerror(errno));
        }
        sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

std::vector<std::uint8_t> PtyPair::receive(std::size_t count, std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{m_master, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0 ||
            (entry.revents & POLLIN) == 0) {
            break;
        }
        std::uint8_t chunk[4096];
        // Limited to what is still missing, so no more than `count` bytes are taken from the
        // terminal.
        const ssize_t n = ::read(m_master, chunk, std::min(sizeof chunk, count - bytes.size()));
        if (n <= 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

void PtyPair::closeMaster() {
    if (m_master >= 0) {
        ::close(m_master);
        // Marked closed so that the destructor does not close it twice.
        m_master = -1;
    }
}

} // namespace krn::test
