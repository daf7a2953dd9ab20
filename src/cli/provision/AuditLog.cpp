#include "AuditLog.h"

#include "util/WriteOutcome.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

} // namespace

std::optional<AuditLog> AuditLog::open(const std::filesystem::path& path, const std::string& header,
                                       std::string& error) {
    // Read access only to look at the last byte; a log this user may only append to gets no
    // mending.
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EACCES) {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        error = path.string() + ": cannot be opened for appending (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    AuditLog log(fd, path);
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
    if (appendDurably(m_fd, line)) {
        return true;
    }
    error = m_path.string() + ": cannot be written (" + std::strerror(errno) + ")";
    return false;
}

} // namespace krn::cli
