#include "AuditLog.h"

#include "AuditFile.h"

#include <cerrno>
#include <cstring>

namespace krn::cli {

std::optional<AuditLog> AuditLog::open(const std::filesystem::path& path, const std::string& header,
                                       std::string& error) {
    const int fd = audit::openForAppending(path);
    if (fd < 0) {
        error = path.string() + ": cannot be opened for appending (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    AuditLog log(fd, path);
    const std::string first = audit::lead(fd, header);
    if (!first.empty() && !audit::appendDurably(fd, first)) {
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
        audit::close(m_fd);
    }
}

bool AuditLog::append(const std::string& line, std::string& error) {
    if (audit::appendDurably(m_fd, line)) {
        return true;
    }
    error = m_path.string() + ": cannot be written (" + std::strerror(errno) + ")";
    return false;
}

} // namespace krn::cli
