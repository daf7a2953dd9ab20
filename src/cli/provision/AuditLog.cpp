#include "AuditLog.h"

#include "util/WriteOutcome.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krn::cli {
namespace {

// One write() call for the whole text where the system allows, so that two stations appending
// to one log on the same machine do not interleave inside a line; on the disk before it counts.
bool appendDurably(int fd, const std::string& text) {
    return krn::writeAll(fd, text) &&
           (::fdatasync(fd) == 0 || errno == EINVAL); // EINVAL: a pipe or terminal, nothing to sync
}

// What must come before the first line of this run: the header in an empty file, a line end
// after a line that a crash cut off.
std::string lead(int fd, const std::string& header) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    if (status.st_size == 0) {
        return header;
    }
    char last = '\n';
    if (::pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n') {
        return "\n";
    }
    return {};
}

// Opens the log, creating it when it is not there; `created` tells which.
int openLog(const std::filesystem::path& path, int access, bool& created) {
    for (;;) {
        const int fd = ::open(path.c_str(), access | O_APPEND | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) {
            created = false;
            return fd;
        }
        const int made =
            ::open(path.c_str(), access | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (made >= 0 || errno != EEXIST) {
            created = made >= 0;
            return made;
        }
        // Another station made it in between: open theirs.
    }
}

// A new file's name is on the disk only once its directory is.
bool syncDirectory(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path().empty() ? "." : path.parent_path();
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

/// Holds the log's exclusive lock: stations that share the log take turns, so two that start on
/// a new log do not both find it empty and write the header twice.
class Locked {
public:
    explicit Locked(int fd)
        : m_fd(fd) {
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~Locked() { (void)::flock(m_fd, LOCK_UN); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    int m_fd;
};

} // namespace

std::optional<AuditLog> AuditLog::open(const std::filesystem::path& path, const std::string& header,
                                       std::string& error) {
    // Read access only to look at the last byte; a log this user may only append to gets no
    // mending.
    bool created = false;
    int fd = openLog(path, O_RDWR, created);
    if (fd < 0 && errno == EACCES) {
        fd = openLog(path, O_WRONLY, created);
    }
    if (fd < 0) {
        error = path.string() + ": cannot be opened for appending (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    AuditLog log(fd, path);
    if (created && !syncDirectory(path)) {
        error = path.string() + ": its directory cannot be synced (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    const Locked locked(fd);
    const std::string first = lead(fd, header);
    if (!first.empty() && !appendDurably(fd, first)) {
        error = path.string() + ": cannot be written (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    return log;
}

AuditLog::AuditLog(int fd, std::filesystem::path path)
    : m_fd(fd)
    , m_path(std::move(path)) {}

AuditLog::AuditLog(AuditLog&& other) noexcept
    : m_fd(other.m_fd)
    , m_path(std::move(other.m_path)) {
    other.m_fd = -1;
}

AuditLog::~AuditLog() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool AuditLog::append(const std::string& line, std::string& error) {
    const Locked locked(m_fd);
    if (appendDurably(m_fd, line)) {
        return true;
    }
    error = m_path.string() + ": cannot be written (" + std::strerror(errno) + ")";
    return false;
}

} // namespace krn::cli
