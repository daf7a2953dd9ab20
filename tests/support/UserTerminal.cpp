/*
 * Holds a terminal line open in cooked, shell-like settings so tests can see what another user of
 * the line changes; settings() flattens its termios state into one string and raw() checks echo
 * and canonical mode.
 */
#include "UserTerminal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace krn::test {

namespace {

termios current(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        throw std::runtime_error(std::string("tcgetattr: ") + std::strerror(errno));
    }
    return tio;
}

} // namespace

UserTerminal::UserTerminal(const std::string& path)
    : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (m_fd < 0) {
        throw std::runtime_error(path + ": " + std::strerror(errno));
    }
    termios cooked = current(m_fd);
    cooked.c_lflag |= ECHO | ICANON | ISIG;
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    // Interrupt becomes control-E rather than the usual control-C, so a change to control
    // characters shows in settings().
    cooked.c_cc[VINTR] = 5;
    cfsetspeed(&cooked, B9600);
    if (tcsetattr(m_fd, TCSANOW, &cooked) != 0) {
        // errno is saved before close can overwrite it.
        const int error = errno;
        ::close(m_fd);
        throw std::runtime_error(path + ": tcsetattr: " + std::strerror(error));
    }
}

UserTerminal::~UserTerminal() {
    ::close(m_fd);
}

std::string UserTerminal::settings() const {
    const termios tio = current(m_fd);
    return std::to_string(tio.c_iflag) + " " + std::to_string(tio.c_oflag) + " " +
           std::to_string(tio.c_cflag) + " " + std::to_string(tio.c_lflag) + " " +
           std::to_string(cfgetispeed(&tio)) + " " + std::to_string(cfgetospeed(&tio)) + " " +
           std::string(reinterpret_cast<const char*>(tio.c_cc), sizeof tio.c_cc);
}

bool UserTerminal::raw() const {
    return (current(m_fd).c_lflag & (ECHO | ICANON)) == 0;
}

} // namespace krn::test
