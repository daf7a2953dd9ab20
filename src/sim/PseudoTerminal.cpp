#include "PseudoTerminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace krn::sim {

namespace {

constexpr int kWriteStallMs = 2000;

void makeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
}

} // namespace

PseudoTerminal::PseudoTerminal() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        throw std::runtime_error(std::string("cannot create a pseudo-terminal: ") +
                                 std::strerror(errno));
    }
    m_path = ptsname(m_master);
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_terminal = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_terminal < 0) {
        throw std::runtime_error("cannot open " + m_path + ": " + std::strerror(errno));
    }
    // Until a host sets its line up, the terminal must not echo or translate what we send.
    makeRaw(m_terminal);
    makeRaw(m_master);
}

PseudoTerminal::~PseudoTerminal() {
    close();
}

std::size_t PseudoTerminal::read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) {
    if (m_master < 0) {
        return 0;
    }
    pollfd entry{m_master, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    if (ready <= 0 || (entry.revents & POLLIN) == 0) {
        return 0;
    }
    const ssize_t n = ::read(m_master, into.data(), into.size());
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool PseudoTerminal::hostSent() const {
    pollfd entry{m_master, POLLIN, 0};
    return m_master >= 0 && ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

bool PseudoTerminal::hostWriting() const {
    // The queue towards us is the one that our own descriptor of the terminal writes into: it
    // has no room exactly while a writer is waiting for room.
    pollfd entry{m_terminal, POLLOUT, 0};
    return m_terminal >= 0 && ::poll(&entry, 1, 0) >= 0 && (entry.revents & POLLOUT) == 0;
}

bool PseudoTerminal::write(std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size() && m_master >= 0) {
        const ssize_t n = ::write(m_master, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A host that stopped reading (or closed the port in the middle of a transfer) leaves
        // the terminal's queue full; the rest is dropped instead of blocking the device.
        pollfd entry{m_master, POLLOUT, 0};
        if (n < 0 && errno == EAGAIN && ::poll(&entry, 1, kWriteStallMs) > 0) {
            continue;
        }
        return false;
    }
    return sent == bytes.size();
}

void PseudoTerminal::hangUp() {
    // A hang-up discards what the host has not read yet; a device that vanishes halfway has
    // still sent the bytes before, so they are left to be read first. Bytes reach the
    // terminal's queue a moment after the write, so an empty queue counts only after that.
    using Clock = std::chrono::steady_clock;
    const auto settled = Clock::now() + std::chrono::milliseconds(20);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteStallMs);
    int unread = 0;
    while (m_terminal >= 0 && ioctl(m_terminal, FIONREAD, &unread) == 0 &&
           (unread > 0 || Clock::now() < settled) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close();
}

void PseudoTerminal::close() {
    for (int* fd : {&m_terminal, &m_master}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

} // namespace krn::sim
