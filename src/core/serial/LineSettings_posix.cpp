// The termios2 interface of the kernel is the only way to set a rate that has no B constant
// (14400, 28800). Its header defines `struct termios` as well, so it must never meet
// <termios.h> in one translation unit: this file keeps to the kernel's types alone.
#include "LineSettings.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/ioctl.h>

namespace krn::line {

namespace {

void makeRaw(termios2& tio, std::int32_t rate) {
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | CIBAUD);
    tio.c_cflag |= CS8 | CLOCAL | CREAD | BOTHER;
    tio.c_ispeed = static_cast<speed_t>(rate);
    tio.c_ospeed = static_cast<speed_t>(rate);
    // Reads are timed with poll() on a non-blocking descriptor; the driver's own timer is off.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
}

std::string rates(const termios2& tio) {
    std::string text = std::to_string(tio.c_ospeed) + " bit/s";
    if (tio.c_ispeed != 0 && tio.c_ispeed != tio.c_ospeed) {
        text += " out, " + std::to_string(tio.c_ispeed) + " bit/s in";
    }
    return text;
}

std::string framing(const termios2& tio) {
    const tcflag_t size = tio.c_cflag & CSIZE;
    const int dataBits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    const char* parity = (tio.c_cflag & PARENB) == 0   ? "no parity"
                         : (tio.c_cflag & PARODD) != 0 ? "odd parity"
                                                       : "even parity";
    return std::to_string(dataBits) + " data bits, " + parity + ", " +
           ((tio.c_cflag & CSTOPB) != 0 ? "2 stop bits" : "1 stop bit");
}

// What would change bytes on their way: a trace that claims "raw" must mean it.
std::string handling(const termios2& tio) {
    const bool raw = (tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 &&
                     (tio.c_oflag & OPOST) == 0 &&
                     (tio.c_iflag & (ISTRIP | INLCR | IGNCR | ICRNL | PARMRK)) == 0;
    const bool hardware = (tio.c_cflag & CRTSCTS) != 0;
    const bool software = (tio.c_iflag & (IXON | IXOFF)) != 0;
    std::string text = raw ? "raw" : "NOT raw (bytes may be changed)";
    text += hardware && software ? ", RTS/CTS and XON/XOFF flow control"
            : hardware           ? ", RTS/CTS flow control"
            : software           ? ", XON/XOFF flow control"
                                 : ", no flow control";
    if ((tio.c_cflag & CREAD) == 0) {
        text += ", receiver OFF";
    }
    return text;
}

std::string modemLines(int fd) {
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0) {
        return "no modem lines";
    }
    return std::string("DTR ") + ((lines & TIOCM_DTR) != 0 ? "on" : "off") + ", RTS " +
           ((lines & TIOCM_RTS) != 0 ? "on" : "off");
}

} // namespace

std::string describeLine(int fd) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return {};
    }
    return rates(tio) + ", " + framing(tio) + ", " + handling(tio) + ", " + modemLines(fd);
}

LineResult applyRawSettings(int fd, std::int32_t rate) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return {LineResult::Status::CannotReport, errno};
    }
    makeRaw(tio, rate);
    if (ioctl(fd, TCSETS2, &tio) != 0) {
        return {LineResult::Status::Refused, errno};
    }
    termios2 applied{};
    if (ioctl(fd, TCGETS2, &applied) != 0) {
        return {LineResult::Status::CannotReport, errno};
    }
    // A driver that cannot do the rate silently keeps another one; that is a refusal too.
    if (applied.c_ospeed != static_cast<speed_t>(rate)) {
        return {LineResult::Status::Refused, EINVAL};
    }
    return {};
}

static_assert(sizeof(termios2) <= sizeof(SavedSettings::bytes));

SavedSettings saveSettings(int fd) {
    termios2 tio{};
    SavedSettings saved;
    saved.valid = ioctl(fd, TCGETS2, &tio) == 0;
    std::memcpy(saved.bytes.data(), &tio, sizeof tio);
    return saved;
}

void restoreSettings(int fd, const SavedSettings& saved) {
    if (!saved.valid) {
        return;
    }
    termios2 tio{};
    std::memcpy(&tio, saved.bytes.data(), sizeof tio);
    // At once, not after the output drained: every write of ours has drained already, and a
    // write that was cancelled could leave output that a stalled line never takes. It is a
    // courtesy to the next user of the line: a line that refuses it fails nothing of ours.
    (void)ioctl(fd, TCSETS2, &tio);
}

void setModemLines(int fd) {
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    // ENOTTY and EINVAL come from lines that have no modem-control lines: nothing to do then.
    (void)ioctl(fd, TIOCMBIS, &dtr);
    (void)ioctl(fd, TIOCMBIC, &rts);
}

} // namespace krn::line
