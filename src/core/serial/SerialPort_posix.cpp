#include "SerialPort_posix.h"

#include "LineSettings.h"
#include "LineWrite.h"
#include "ReadWait.h"
#include "SerialPort.h"
#include "UucpLock.h"
#include "WireTime.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace krn {

namespace {

/// The name of a group or user id; empty when the system does not know it.
std::string groupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    return getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found
               ? std::string(found->gr_name)
               : std::string();
}

std::string userName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    return getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found
               ? std::string(found->pw_name)
               : std::string();
}

/// What the user can do about a port they may not open, read from its device node: serial
/// ports belong to a group (dialout on Debian) whose members may use them. Joining it takes
/// effect only with the next login, which is what trips people up.
std::string permissionAdvice(const std::string& name) {
    struct stat node {};
    if (::stat(name.c_str(), &node) != 0) {
        return {};
    }
    constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
    const std::string group = groupName(node.st_gid);
    if (node.st_gid != 0 && !group.empty() && (node.st_mode & kGroupReadWrite) == kGroupReadWrite) {
        return " (join the group '" + group + "', then log in again)";
    }
    const std::string owner = userName(node.st_uid);
    return owner.empty() ? std::string() : " (only its owner, '" + owner + "', may use it)";
}

std::string systemReason(const std::string& name, int error) {
    std::string reason = name + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM) {
        reason += permissionAdvice(name);
    } else if (error == EBUSY || error == EWOULDBLOCK) {
        reason += " (the port is in use by another program)";
    }
    return reason;
}

std::string heldReason(const std::string& name, const UucpLock::Holder& holder) {
    std::string reason = name + ": in use by PID " + std::to_string(holder.pid);
    if (!holder.program.empty()) {
        reason += " (" + holder.program + ")";
    }
    return reason;
}

/// Opens the device node for exclusive use; -1 with `error` set otherwise.
int openExclusive(const std::string& name, int& error) {
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // The lock covers every program that locks, root or not; TIOCEXCL then keeps out the other
    // users' programs that do not lock (root is let through). The flag belongs to the terminal,
    // not to this descriptor, so it is set only once the line is ours: set before a refused
    // lock, it would bar the holder's line to everyone for good. A node that is no terminal is
    // refused later, when its line settings cannot be read.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        ::close(fd);
        return -1;
    }
    (void)ioctl(fd, TIOCEXCL);
    return fd;
}

// A line whose other end went away (adapter unplugged, hung up) reports it to poll() for as
// long as the descriptor stays open.
bool lineGone(int fd) {
    pollfd entry{fd, POLLIN | POLLOUT, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void closeLine(int fd) {
    // The exclusive flag belongs to the terminal, not to this descriptor: a line that another
    // process keeps open would stay barred for everyone after we are gone.
    (void)ioctl(fd, TIOCNXCL);
    ::close(fd);
}

OpenFailure failure(OpenFailure::Kind kind, std::string reason) {
    return OpenFailure{kind, std::move(reason)};
}

} // namespace

struct SerialPort::Platform {
    int fd = -1;
    int wakeFd = -1;           // eventfd that purge() and cancel() signal to end a wait
    line::SavedSettings found; // what the line was set to before we opened it
    UucpLock lock;             // given back after the line is closed, or once it is gone
};

std::unique_ptr<SerialPort> SerialPort::open(const std::string& name, std::int32_t speedIndex,
                                             OpenFailure& result) {
    return openSerialPort(name, speedIndex, result, UucpLock::kDefaultDirectory);
}

std::unique_ptr<SerialPort> openSerialPort(const std::string& name, std::int32_t speedIndex,
                                           OpenFailure& result,
                                           const std::filesystem::path& lockDirectory) {
    result = {};
    // The lock file first: it names the holder, which flock() cannot, and it keeps out the
    // serial programs that only look at lock files. Every failure below gives it back.
    UucpLock lock;
    UucpLock::Holder holder;
    if (!lock.acquire(name, lockDirectory, holder)) {
        result = failure(OpenFailure::Kind::CannotOpen, heldReason(name, holder));
        return nullptr;
    }
    int error = 0;
    const int fd = openExclusive(name, error);
    if (fd < 0) {
        result = failure(OpenFailure::Kind::CannotOpen, systemReason(name, error));
        return nullptr;
    }
    const auto rate = SerialPort::rateOf(speedIndex, result);
    if (!rate) {
        closeLine(fd);
        return nullptr;
    }
    // Other programs share the line after us (a terminal given as the port is the user's own
    // shell): it gets back the settings it had.
    const line::SavedSettings found = line::saveSettings(fd);
    const line::LineResult applied = line::applyRawSettings(fd, *rate);
    if (applied.status != line::LineResult::Status::Ok) {
        line::restoreSettings(fd, found);
        closeLine(fd);
        result = failure(OpenFailure::Kind::SettingsRefused, systemReason(name, applied.error));
        return nullptr;
    }
    line::setModemLines(fd);
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        error = errno;
        line::restoreSettings(fd, found);
        closeLine(fd);
        result = failure(OpenFailure::Kind::SettingsRefused, systemReason(name, error));
        return nullptr;
    }
    // The open empties the input queue only. A real port's output queue is empty here anyway,
    // since a close waits until everything written has gone out; a pseudo-terminal's is the
    // other side's input, and flushing it would throw away what the last user of the port
    // wrote (its release marker) before the emulated device has read it.
    (void)tcflush(fd, TCIFLUSH);
    SerialPort::PlatformPointer platform(new SerialPort::Platform);
    platform->fd = fd;
    platform->wakeFd = wakeFd;
    platform->found = found;
    platform->lock = std::move(lock);
    return std::make_unique<SerialPort>(std::move(platform), *rate);
}

void SerialPort::PlatformDeleter::operator()(Platform* platform) const {
    delete platform;
}

SerialPort::~SerialPort() {
    Platform& own = *m_platform;
    // A line that went away takes no settings; waiting for its output to drain could hang.
    if (!lost()) {
        line::restoreSettings(own.fd, own.found);
    }
    // Our close frees the name of a line that went away for the next terminal or adapter: the
    // lock goes first, or their opener would find it held by us.
    if (lost() || lineGone(own.fd)) {
        own.lock.release();
    }
    closeLine(own.fd);
    ::close(own.wakeFd);
}

bool SerialPort::write(std::span<const std::uint8_t> bytes) {
    // Returning before the bytes have left would start the caller's answer time-out while a
    // long payload is still on the wire.
    line::LineWrite write{m_platform->fd, m_platform->wakeFd, cancelFlag(), m_rate};
    const line::LineWrite::Outcome outcome = write.run(bytes);
    if (outcome == line::LineWrite::Outcome::Sent) {
        return true;
    }
    if (outcome == line::LineWrite::Outcome::LineLost || lineGone(m_platform->fd)) {
        lineWentAway();
    }
    return false;
}

std::size_t SerialPort::read(std::span<std::uint8_t> into) {
    line::ReadWait wait{m_platform->fd, m_platform->wakeFd, m_purges, cancelFlag(),
                        readWaitFor(into.size())};
    const std::size_t got = wait.run(into);
    if (wait.lineLost()) {
        lineWentAway();
    }
    return got;
}

std::size_t SerialPort::readArrived(std::span<std::uint8_t> into) {
    line::ReadWait wait{m_platform->fd, m_platform->wakeFd, m_purges, cancelFlag(), readWaitFor(1)};
    const std::size_t got = wait.runArrived(into, line::gatherWait(into.size(), m_rate));
    if (wait.lineLost()) {
        lineWentAway();
    }
    return got;
}

void SerialPort::lineWentAway() {
    markLost();
    // The lock file names the device, which is no longer ours to hold: the name stands for the
    // next terminal or adapter to take it, once we close.
    m_platform->lock.release();
}

void SerialPort::purge() {
    (void)tcflush(m_platform->fd, TCIOFLUSH);
    m_purges.fetch_add(1);
    wakeReader();
}

void SerialPort::wakeReader() {
    const std::uint64_t one = 1;
    (void)!::write(m_platform->wakeFd, &one, sizeof one);
}

std::string SerialPort::lineInForce() const {
    return line::describeLine(m_platform->fd);
}

bool SerialPort::lineAnswers() const {
    termios tio{};
    return tcgetattr(m_platform->fd, &tio) == 0 && !lineGone(m_platform->fd);
}

} // namespace krn
