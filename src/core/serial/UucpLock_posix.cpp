#include "UucpLock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace krn {

namespace {

/// What a lock file says: nothing when there is none, 0 when its content is no PID (or cannot
/// be read), otherwise the PID it names.
std::optional<pid_t> lockOwner(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return errno == ENOENT ? std::nullopt : std::optional<pid_t>(0);
    }
    char content[64];
    const ssize_t n = ::read(fd, content, sizeof content);
    ::close(fd);
    // HDB: the PID in decimal, right-aligned in ten characters, then a newline. Spaces around
    // it are taken as they come, since not every program pads the same way.
    std::string_view text(content, n > 0 ? static_cast<std::size_t>(n) : 0);
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t\r\n");
    if (first == std::string_view::npos || last < first || last - first >= 10) {
        return 0;
    }
    text = text.substr(first, last - first + 1);
    long long pid = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        pid = pid * 10 + (c - '0');
    }
    return pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

bool alive(pid_t pid) {
    // EPERM: the process exists but belongs to another user.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::string programName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

enum class Created { Yes, Exists, Cannot };

/// Creates the lock file whole or not at all: written under a temporary name, then linked to
/// its own, so that nobody ever reads a lock file without its PID.
Created createLock(const std::filesystem::path& lockPath, const std::filesystem::path& directory) {
    std::string temporary = (directory / "LTMP.XXXXXX").string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return Created::Cannot;
    }
    char content[16];
    const int length =
        std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(::getpid()));
    // Other programs read the PID: the file is readable for everyone, whatever the umask.
    bool written =
        ::fchmod(fd, 0644) == 0 && ::write(fd, content, static_cast<std::size_t>(length)) == length;
    written = ::close(fd) == 0 && written;
    Created result = Created::Cannot;
    if (written) {
        if (::link(temporary.c_str(), lockPath.c_str()) == 0) {
            result = Created::Yes;
        } else if (errno == EEXIST) {
            result = Created::Exists;
        }
    }
    ::unlink(temporary.c_str());
    return result;
}

} // namespace

UucpLock::~UucpLock() {
    release();
}

UucpLock::UucpLock(UucpLock&& other) noexcept
    : m_path(std::move(other.m_path)) {
    other.m_path.clear();
}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

bool UucpLock::acquire(const std::string& devicePath, const std::filesystem::path& directory,
                       Holder& holder) {
    release();
    holder = {};
    char resolved[PATH_MAX];
    if (::realpath(devicePath.c_str(), resolved) == nullptr) {
        return true; // no such device: the open itself says so
    }
    const std::filesystem::path lockPath = directory / fileName(resolved);
    // A stale lock removed in one round is replaced by ours in the next. Another program that
    // broke the same stale lock may get in between; then its lock stands and refuses us.
    for (int round = 0; round < 3; ++round) {
        const Created created = createLock(lockPath, directory);
        if (created == Created::Yes) {
            m_path = lockPath;
            return true;
        }
        const std::optional<pid_t> owner = lockOwner(lockPath);
        if (!owner) {
            if (created == Created::Cannot) {
                return true; // no lock and no room for ours
            }
            continue; // its owner removed it just now
        }
        if (alive(*owner)) {
            holder = Holder{*owner, programName(*owner)};
            return false;
        }
        // Left by a process that has ended, or no lock at all: in the way of everybody.
        if (::unlink(lockPath.c_str()) != 0 && errno != ENOENT) {
            return true; // not ours to remove (a sticky directory): go on without a lock file
        }
        if (created == Created::Cannot) {
            return true;
        }
    }
    return true;
}

void UucpLock::release() {
    if (m_path.empty()) {
        return;
    }
    if (lockOwner(m_path) == ::getpid()) {
        ::unlink(m_path.c_str());
    }
    m_path.clear();
}

std::string UucpLock::fileName(const std::string& resolvedPath) {
    constexpr std::string_view kDevices = "/dev/";
    std::string name = resolvedPath.starts_with(kDevices)
                           ? resolvedPath.substr(kDevices.size())
                           : std::filesystem::path(resolvedPath).filename().string();
    std::replace(name.begin(), name.end(), '/', '_');
    return "LCK.." + name;
}

} // namespace krn
