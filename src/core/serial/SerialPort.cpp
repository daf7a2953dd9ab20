#include "SerialPort.h"

#include "LineSettings.h"
#include "LineWrite.h"
#include "ReadWait.h"
#include "SpeedTable.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace krn {

namespace {

std::string systemReason(const std::string& name, int error) {
    std::string reason = name + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM) {
        reason += " (the user must be a member of the 'dialout' group to use serial ports)";
    } else if (error == EBUSY || error == EWOULDBLOCK) {
        reason += " (the port is in use by another program)";
    }
    return reason;
}

OpenFailure failure(OpenFailure::Kind kind, std::string reason) {
    return OpenFailure{kind, std::move(reason)};
}

/// Opens the device node for exclusive use; -1 with `error` set otherwise.
int openExclusive(const std::string& name, int& error) {
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // TIOCEXCL keeps other users from opening the line, but not root; the lock covers every
    // program that locks, root or not. A node that is no terminal is refused later, when its
    // line settings cannot be read.
    (void)ioctl(fd, TIOCEXCL);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

void closeLine(int fd) {
    // The exclusive flag belongs to the terminal, not to this descriptor: a line that another
    // process keeps open would stay barred for everyone after we are gone.
    (void)ioctl(fd, TIOCNXCL);
    ::close(fd);
}

} // namespace

std::unique_ptr<SerialPort> SerialPort::open(const std::string& name, std::int32_t speedIndex,
                                             OpenFailure& result) {
    result = {};
    int error = 0;
    const int fd = openExclusive(name, error);
    if (fd < 0) {
        result = failure(OpenFailure::Kind::CannotOpen, systemReason(name, error));
        return nullptr;
    }
    const auto rate = baudRate(speedIndex);
    if (!rate) {
        closeLine(fd);
        result = failure(OpenFailure::Kind::SettingsRefused,
                         "speed index " + std::to_string(speedIndex) + " is outside 0..8");
        return nullptr;
    }
    const line::LineResult applied = line::applyRawSettings(fd, *rate);
    if (applied.status != line::LineResult::Status::Ok) {
        closeLine(fd);
        result = failure(OpenFailure::Kind::SettingsRefused, systemReason(name, applied.error));
        return nullptr;
    }
    line::setModemLines(fd);
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        error = errno;
        closeLine(fd);
        result = failure(OpenFailure::Kind::SettingsRefused, systemReason(name, error));
        return nullptr;
    }
    // The open empties the input queue only. A real port's output queue is empty here anyway,
    // since a close waits until everything written has gone out; a pseudo-terminal's is the
    // other side's input, and flushing it would throw away what the last user of the port
    // wrote (its release marker) before the emulated device has read it.
    (void)tcflush(fd, TCIFLUSH);
    return std::unique_ptr<SerialPort>(new SerialPort(fd, wakeFd));
}

SerialPort::SerialPort(int fd, int wakeFd)
    : m_fd(fd)
    , m_wakeFd(wakeFd) {}

SerialPort::~SerialPort() {
    closeLine(m_fd);
    ::close(m_wakeFd);
}

bool SerialPort::write(std::span<const std::uint8_t> bytes) {
    if (!line::writeAll(m_fd, bytes)) {
        return false;
    }
    // Returning before the bytes have left would start the caller's answer time-out while a
    // long payload is still on the wire.
    return tcdrain(m_fd) == 0;
}

std::size_t SerialPort::read(std::span<std::uint8_t> into) {
    line::ReadWait wait{m_fd, m_wakeFd, m_purges, m_readTimeout};
    return wait.run(into);
}

void SerialPort::setReadTimeout(std::chrono::milliseconds timeout) {
    m_readTimeout = timeout;
}

void SerialPort::purge() {
    (void)tcflush(m_fd, TCIOFLUSH);
    m_purges.fetch_add(1);
    const std::uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
}

bool SerialPort::usable() const {
    termios tio{};
    return tcgetattr(m_fd, &tio) == 0;
}

} // namespace krn
