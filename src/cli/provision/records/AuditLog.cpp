#include "provision/records/AuditLog.h"

#include "provision/records/AuditFile.h"
#include "util/Utf8Path.h"

#include <cerrno>
#include <cstring>

namespace krn::cli {
namespace {

/// Holds the log's exclusive lock: stations that share the log take turns, so two that start on
/// a new log do not both find it empty and write the header twice.
class Locked {
public:
    explicit Locked(int fd)
        : m_fd(fd) {
        audit::lock(m_fd);
    }
    ~Locked() { audit::unlock(m_fd); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    int m_fd;
};

} // namespace

std::optional<AuditLog> AuditLog::open(const std::filesystem::path& path, const std::string& header,
                                       std::string& error) {
    bool created = false;
    const int fd = audit::openForAppending(path, created);
    if (fd < 0) {
        error = pathText(path) + ": cannot be opened for appending (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    AuditLog log(fd, path);
    if (created && !audit::syncDirectory(path)) {
        error = pathText(path) + ": its directory cannot be synced (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    const Locked locked(fd);
    const std::string first = audit::lead(fd, header);
    if (!first.empty() && !audit::appendDurably(fd, first)) {
        error = pathText(path) + ": cannot be written (" + std::strerror(errno) + ")";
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
    const Locked locked(m_fd);
    if (audit::appendDurably(m_fd, line)) {
        return true;
    }
    error = pathText(m_path) + ": cannot be written (" + std::strerror(errno) + ")";
    return false;
}

} // namespace krn::cli
