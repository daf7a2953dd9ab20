#include "provision/records/AuditLog.h"

#include "provision/records/AuditFile.h"
#include "util/Utf8Path.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <cstring>
#include <fstream>

namespace krn::cli {
namespace {

using Clock = std::chrono::steady_clock;
// Longer than any header this program writes.
constexpr std::size_t kHeaderLimit = 4096;
// How often a wait for another process's lock looks again: short beside a line's write.
constexpr std::chrono::milliseconds kLockPoll{10};
// How long a stopped station still waits for the lock: the line of a device that ended as the
// stop came gets written when the other holder lets go at once. Once a wait gave up, the next
// ones do at once, so a stop waits about one grace in all.
constexpr std::chrono::milliseconds kStopGrace{200};

/// Holds the log's exclusive lock: stations that share the log take turns, so two that start on
/// a new log do not both find it empty and write the header twice. Another process may hold it
/// for as long as it likes (a station that froze while writing); the wait ends soon after
/// `stopping` turns true, and then the lock is not held.
class Locked {
public:
    Locked(int fd, const std::function<bool()>& stopping, std::chrono::milliseconds grace)
        : m_fd(fd) {
        std::optional<Clock::time_point> stopSeen;
        while (!(m_held = audit::tryLock(m_fd))) {
            if (!stopSeen && stopping && stopping()) {
                stopSeen = Clock::now();
            }
            if (stopSeen && Clock::now() >= *stopSeen + grace) {
                return;
            }
            std::this_thread::sleep_for(kLockPoll);
        }
    }
    ~Locked() {
        if (m_held) {
            audit::unlock(m_fd);
        }
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    [[nodiscard]] bool held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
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
    const Locked locked(fd, {}, kStopGrace);
    const std::string first = audit::lead(fd, header);
    if (!first.empty() && !audit::appendDurably(fd, first)) {
        error = pathText(path) + ": cannot be written (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    // Its header, as far as a header goes: a device (/dev/full) or a pipe has none.
    std::error_code notFile;
    if (std::filesystem::is_regular_file(path, notFile)) {
        std::ifstream file(path, std::ios::binary);
        std::string start(kHeaderLimit, '\0');
        file.read(start.data(), static_cast<std::streamsize>(start.size()));
        start.resize(static_cast<std::size_t>(file.gcount()));
        log.m_firstLine = start.substr(0, start.find('\n') + 1);
    }
    return log;
}

AuditLog::AuditLog(int fd, std::filesystem::path path)
    : m_fd(fd)
    , m_path(std::move(path)) {}

AuditLog::AuditLog(AuditLog&& other) noexcept
    : m_fd(other.m_fd)
    , m_path(std::move(other.m_path))
    , m_stopping(std::move(other.m_stopping))
    , m_firstLine(std::move(other.m_firstLine)) {
    other.m_fd = -1;
}

AuditLog::~AuditLog() {
    if (m_fd >= 0) {
        audit::close(m_fd);
    }
}

bool AuditLog::append(const std::string& line, std::string& error) {
    const Locked locked(m_fd, m_stopping,
                        m_gaveUpOnStop ? std::chrono::milliseconds(0) : kStopGrace);
    if (!locked.held()) {
        m_gaveUpOnStop = true;
        error = m_path.string() + ": another process holds its lock and the run was stopped; "
                                  "this line was not written";
        return false;
    }
    if (audit::appendDurably(m_fd, line)) {
        return true;
    }
    error = pathText(m_path) + ": cannot be written (" + std::strerror(errno) + ")";
    return false;
}

} // namespace krn::cli
